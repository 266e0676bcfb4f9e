'use strict';
// Which memory a Buffer argument names, and the proof that a range of it
// may be touched.
//
// The rule that tells the two kinds apart, from public behaviour only:
//  - raw memory: a Buffer whose ArrayBuffer a checked function handed out
//    as a view over an address (readPointer, _reinterpret,
//    _reinterpretUntilZeros), unless that ArrayBuffer is one a JavaScript
//    Buffer owns (the registry hands back the very ArrayBuffer of a Buffer
//    whose address was stored); a Buffer carrying the pointer-only tag; a
//    Buffer over address 0, such as NULL;
//  - memory JavaScript owns: every other Buffer or typed array. Its range
//    must lie inside its ArrayBuffer, whatever is mapped beyond.
// A range of raw memory must lie inside the view, or be reported by the
// probe as mapped with the permission (read for reads and views, write for
// writes); writes inside a raw view are proven once per view, since the
// memory under a view may be read-only.
const { bytes, hex } = require('./describe');

const TAG = Symbol.for('nodejs.bytewell.pointer_only');
const READ = 0;
const WRITE = 1;
// Addresses above this are never mapped in a user process, and Numbers
// stop being exact here.
const TOP = 2 ** 53;

function createMemory({ raw, probe, deadPointers }) {
  // ArrayBuffer of a view over raw memory -> { writable }.
  const rawViews = new WeakMap();
  // ArrayBuffers known to be owned by JavaScript Buffers.
  const ownedArrayBuffers = new WeakSet();

  function isPointerOnly(buffer) {
    return buffer.byteLength === 1 && buffer[TAG] === true;
  }

  // null: memory JavaScript owns; otherwise the raw view's record, or
  // NO_VIEW for raw memory outside any view (NULL, pointer-only).
  const NO_VIEW = Object.freeze({ writable: false, outside: true });
  function rawRecord(buffer) {
    if (buffer === raw.NULL) return NO_VIEW;
    const ab = buffer.buffer;
    const record = rawViews.get(ab);
    if (record !== undefined) return record;
    if (ab.byteLength === 0) return raw.address(buffer) === 0 ? NO_VIEW : null;
    return isPointerOnly(buffer) ? NO_VIEW : null;
  }

  function addressText(buffer, offset) {
    return hex(raw.hexAddress(buffer, offset));
  }

  function ownedRangeError(op, buffer, offset, width, start, length) {
    const at = `${op}: ${bytes(width)} at ${addressText(buffer, offset)}`;
    if (start < 0) {
      return new RangeError(`${at} start ${bytes(-start)} before the Buffer's memory (${bytes(length)})`);
    }
    return new RangeError(
      `${at} run ${bytes(start + width - length)} past the end of the Buffer's memory (${bytes(length)})`);
  }

  function notMapped(op, buffer, offset, width, access, accessible) {
    const how = access === WRITE ? 'writable' : 'readable';
    const some = accessible > 0 ? ` (only the first ${bytes(accessible)} are)` : '';
    return new RangeError(`${op}: ${bytes(width)} at ${addressText(buffer, offset)} are not mapped ${how}${some}`);
  }

  // How many of `width` bytes at `address` the probe finds mapped.
  function accessible(address, width, access) {
    if (address + width > TOP) return 0;
    return access === WRITE ? probe.writable(address, width) : probe.readable(address, width);
  }

  // Throws unless `width` bytes at `offset` from `buffer` may be touched
  // with `access`. Returns false when the address is 0: the raw function's
  // own refusal of the null address is the answer then.
  function prove(op, buffer, offset, width, access) {
    const ab = buffer.buffer;
    const record = rawViews.get(ab);
    const start = buffer.byteOffset + offset;
    if (record === undefined && ab.byteLength !== 0 && !isPointerOnly(buffer)) {
      if (start >= 0 && start + width <= ab.byteLength) return true;
      if (raw.address(buffer, offset) === 0) return false;
      throw ownedRangeError(op, buffer, offset, width, start, ab.byteLength);
    }
    if (record !== undefined && start >= 0 && start + width <= ab.byteLength) {
      if (access === READ || record.writable) return true;
    }
    return proveRaw(op, buffer, offset, width, access, record);
  }

  function proveRaw(op, buffer, offset, width, access, record) {
    const address = raw.address(buffer, offset);
    if (address === 0) return false;
    if (record === undefined && rawRecord(buffer) === null) {
      // A JavaScript-owned Buffer with an empty ArrayBuffer (detached, or
      // Buffer.alloc(0)): no byte of it may be touched.
      if (width === 0) return true;
      throw ownedRangeError(op, buffer, offset, width, buffer.byteOffset + offset, 0);
    }
    deadPointers.refuse(op, address, width);
    if (width === 0) return true;
    const reached = accessible(address, width, access);
    if (reached < width) throw notMapped(op, buffer, offset, width, access, reached);
    if (access === WRITE && record !== undefined) {
      const start = buffer.byteOffset + offset;
      if (start >= 0 && start + width <= buffer.buffer.byteLength) record.writable = true;
    }
    return true;
  }

  // The scan of readCString (unit 1) and _reinterpretUntilZeros: the offset
  // of the terminator as the raw function will find it, proving that every
  // byte up to and including it may be read. Returns -1 for the address 0.
  function proveScan(op, buffer, offset, unit, limit, what) {
    const record = rawRecord(buffer);
    if (record === null) {
      const ab = buffer.buffer;
      const start = buffer.byteOffset + offset;
      if (start < 0 || start >= ab.byteLength) {
        if (raw.address(buffer, offset) === 0) return -1;
        throw new RangeError(
          `${op}: the ${what} at ${addressText(buffer, offset)} starts outside the Buffer's memory (${bytes(ab.byteLength)})`);
      }
      const found = scanOwned(new Uint8Array(ab, start), unit, limit);
      if (found >= 0) return found;
      throw new RangeError(
        `${op}: the ${what} at ${addressText(buffer, offset)} runs past the end of the Buffer's memory ` +
          `(${bytes(ab.byteLength)}) without ${terminator(unit)}`);
    }
    const address = raw.address(buffer, offset);
    if (address === 0) return -1;
    deadPointers.refuse(op, address, Math.max(unit, 1));
    if (unit === 0) return 0;
    const found = address >= TOP ? -1 : probe.scan(address, unit, limit);
    if (found >= 0) return found;
    const at = address >= TOP ? 0 : -1 - found;
    const where = `${op}: the ${what} at ${addressText(buffer, offset)}`;
    if (at === 0) throw new RangeError(`${where} is not mapped readable`);
    throw new RangeError(
      `${where} reaches memory that is not mapped readable ${bytes(at)} on, before ${terminator(unit)}`);
  }

  // A view a checked function made over `address`: raw memory, unless its
  // ArrayBuffer is one a JavaScript Buffer owns.
  function handOut(view) {
    const ab = view.buffer;
    if (ab.byteLength === 0 || ownedArrayBuffers.has(ab) || rawViews.has(ab)) return view;
    rawViews.set(ab, { writable: false });
    return view;
  }

  // `buffer` is a Buffer whose address a checked function took: unless it
  // is raw memory, its ArrayBuffer is JavaScript's.
  function markOwned(buffer) {
    const ab = buffer.buffer;
    if (ownedArrayBuffers.has(ab) || ab.byteLength === 0 || rawViews.has(ab) || isPointerOnly(buffer)) return;
    ownedArrayBuffers.add(ab);
  }

  return { prove, proveScan, handOut, markOwned, rawRecord, READ, WRITE };
}

function terminator(unit) {
  return unit === 1 ? 'a terminating zero byte' : `a terminating unit of ${bytes(unit)} of zeros`;
}

// The terminator in JavaScript-owned bytes, by the raw scan's rule (units
// at multiples of `unit` below `limit`), or -1 when the bytes end first.
function scanOwned(view, unit, limit) {
  if (unit === 0) return 0;
  const end = Math.ceil(limit / unit) * unit;
  if (unit === 1) {
    const at = view.indexOf(0);
    if (at >= 0 && at < end) return at;
    return view.length >= end ? end : -1;
  }
  for (let i = 0; i < end; i += unit) {
    if (i + unit > view.length) return -1;
    let zero = true;
    for (let k = 0; k < unit; k++) {
      if (view[i + k] !== 0) { zero = false; break; }
    }
    if (zero) return i;
  }
  return end;
}

module.exports = { createMemory, READ, WRITE };

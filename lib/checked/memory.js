'use strict';
// Which memory a Buffer argument names, and the proof that a range of it
// may be touched.
//
// Every fact comes from the add-on's own view of the argument (probe.view,
// through Node-API as the raw functions read it): the first byte, the
// view's length, its ArrayBuffer, that ArrayBuffer's first byte and length.
// No property of the argument is read.
//
// The two kinds of memory, told apart from public behaviour only:
//  - raw memory: a view whose ArrayBuffer a checked function handed out
//    over an address (readPointer, _reinterpret, _reinterpretUntilZeros),
//    unless that ArrayBuffer is one a JavaScript Buffer owns; a Buffer
//    carrying the pointer-only tag; a Buffer over address 0, such as NULL.
//    Every range of it is asked of the operating system at every call, page
//    by page (or mapping by mapping for long ranges): mmap, mprotect and
//    munmap are not seen, so no answer is kept;
//  - memory JavaScript owns: every other view. Its range must lie inside
//    its ArrayBuffer as the ArrayBuffer is now, whatever is mapped beyond.
const { CheckedRangeError, CheckedTypeError } = require('../layout/model/errors.js');
const { bytes, hex } = require('./describe');
const { BUFFER: LAYOUT_BUFFER } = require('../layout/access/memory.js');

const TAG = Symbol.for('nodejs.bytewell.pointer_only');
// Taken at load, so that no patched prototype runs inside a proof.
const { getOwnPropertyDescriptor } = Object;
// Buffer's own search (a native memchr): with a Number as its start it
// reads no property of the view.
const indexOf = Function.prototype.call.bind(Buffer.prototype.indexOf);
const toBuffer = Buffer.from;
const READ = 0;
const WRITE = 1;
// Addresses above this are never mapped in a user process, and Numbers
// stop being exact here.
const TOP = 2 ** 53;

// What probe.view() found, by slot.
const DATA = 0;
const LENGTH = 1;
const BASE = 2;
const SIZE = 3;

function createMemory({ raw, probe, deadPointers }) {
  const slots = new Float64Array(4);
  probe.viewSlots(slots);
  const viewOf = probe.view;
  // ArrayBuffers of views over raw memory that a checked function made.
  const rawArrayBuffers = new WeakSet();
  // ArrayBuffers known to be owned by JavaScript Buffers.
  const ownedArrayBuffers = new WeakSet();
  // ArrayBuffers of Buffers over address 0 that the module made (NULL, a
  // null pointer read): the host reports them detached.
  const nullArrayBuffers = new WeakSet([viewOf(raw.NULL)]);

  // The numbers of the last view() call, named. (Its ArrayBuffer is
  // passed along by the caller, never kept here: a reference would keep it
  // alive.)
  const seen = { data: 0, length: 0, base: 0, size: 0 };

  // Reads `buffer` through the add-on and returns its ArrayBuffer, or
  // undefined for a value that is no typed array or DataView (the raw
  // function refuses it itself).
  function look(buffer) {
    const ab = viewOf(buffer);
    if (ab === undefined) return undefined;
    seen.data = slots[DATA];
    seen.length = slots[LENGTH];
    seen.base = slots[BASE];
    seen.size = slots[SIZE];
    return ab;
  }

  // Which kind `seen` is: OWNED, RAW (an address to probe) or DETACHED.
  const OWNED = 0;
  const RAW = 1;
  const DETACHED = 2;
  function kindOf(buffer, ab) {
    if (rawArrayBuffers.has(ab)) return RAW;
    if (seen.size < 0) return nullArrayBuffers.has(ab) ? RAW : DETACHED;
    if (seen.size === 0 && seen.data === 0) return RAW;
    if (seen.length === 1 && !ownedArrayBuffers.has(ab) && hasPointerOnlyTag(buffer)) return RAW;
    return OWNED;
  }

  function addressText(buffer, offset) {
    return hex(raw.hexAddress(buffer, offset));
  }

  function ownedRangeError(op, buffer, offset, width, start, length) {
    const at = `${op}: ${bytes(width)} at ${addressText(buffer, offset)}`;
    if (start < 0) {
      return new CheckedRangeError(`${at} start ${bytes(-start)} before the Buffer's memory (${bytes(length)})`);
    }
    return new CheckedRangeError(
      `${at} run ${bytes(start + width - length)} past the end of the Buffer's memory (${bytes(length)})`,
    );
  }

  function detachedError(op) {
    return new CheckedTypeError(`${op}: the buffer (argument 0) views a detached ArrayBuffer`);
  }

  // A view of a resizable ArrayBuffer that shrank below its end.
  function outOfBoundsError(op) {
    return new CheckedRangeError(
      `${op}: the buffer (argument 0) lies outside its ArrayBuffer, which shrank to ${bytes(seen.size)}`,
    );
  }

  function notMapped(op, buffer, offset, width, access, accessible) {
    const how = access === WRITE ? 'writable' : 'readable';
    const some =
      accessible === 0
        ? ''
        : accessible === 1
          ? ' (only the first byte is)'
          : ` (only the first ${bytes(accessible)} are)`;
    const verb = width === 1 ? 'is' : 'are';
    return new CheckedRangeError(
      `${op}: ${bytes(width)} at ${addressText(buffer, offset)} ${verb} not mapped ${how}${some}`,
    );
  }

  // How many of `width` bytes at `address` the probe finds mapped.
  function accessible(address, width, access) {
    if (address < 0 || address + width > TOP) return 0;
    return access === WRITE ? probe.writable(address, width) : probe.readable(address, width);
  }

  // Whether `seen` is a view that lies outside its (resizable) ArrayBuffer.
  function outOfBounds() {
    const end = seen.data - seen.base + seen.length;
    return seen.data - seen.base > seen.size || end > seen.size;
  }

  // Throws unless `width` bytes at `offset` from `buffer` may be touched
  // with `access`; `look(buffer)` has been called. Returns false when the
  // address is 0: the raw function's own refusal of the null address is
  // the answer then.
  function prove(op, buffer, ab, offset, width, access) {
    const kind = kindOf(buffer, ab);
    if (kind === OWNED) {
      const start = seen.data - seen.base + offset;
      if (start >= 0 && start + width <= seen.size && !outOfBounds()) return true;
      return refuseOwned(op, buffer, offset, width, start);
    }
    if (kind === DETACHED) {
      if (offset === 0) return false;
      throw detachedError(op);
    }
    return proveRaw(op, buffer, offset, width, access);
  }

  // prove() for an access the layout layer makes itself: the address 0 is
  // refused here, since no raw function stands behind to refuse it.
  function proveAccess(op, buffer, ab, offset, width, access) {
    if (prove(op, buffer, ab, offset, width, access)) return;
    throw notMapped(op, buffer, offset, width, access, 0);
  }

  function refuseOwned(op, buffer, offset, width, start) {
    if (outOfBounds()) throw outOfBoundsError(op);
    if (seen.data + offset === 0) return false;
    throw ownedRangeError(op, buffer, offset, width, start, seen.size);
  }

  function proveRaw(op, buffer, offset, width, access) {
    const address = seen.data + offset;
    if (address === 0) return false;
    if (width === 0) {
      deadPointers.refuse(op, address, 0);
      return true;
    }
    // The first fault in address order is the one reported: a collected
    // Buffer's memory past a hole is never reached.
    const reached = accessible(address, width, access);
    deadPointers.refuse(op, address, Math.min(width, reached + 1));
    if (reached < width) throw notMapped(op, buffer, offset, width, access, reached);
    return true;
  }

  // The scan of readCString (unit 1) and _reinterpretUntilZeros: the offset
  // of the terminator as the raw function will find it, proving that every
  // byte up to and including it may be read; `look(buffer)` has been
  // called. Returns -1 for the address 0.
  function proveScan(op, buffer, ab, offset, unit, limit, what) {
    const kind = kindOf(buffer, ab);
    if (kind === DETACHED) {
      if (offset === 0) return -1;
      throw detachedError(op);
    }
    if (kind === OWNED) {
      if (outOfBounds()) throw outOfBoundsError(op);
      const start = seen.data - seen.base + offset;
      if (start < 0 || start >= seen.size) {
        if (seen.data + offset === 0) return -1;
        throw new CheckedRangeError(
          `${op}: the ${what} at ${addressText(buffer, offset)} starts outside the Buffer's memory (${bytes(seen.size)})`,
        );
      }
      const found = scanOwned(new Uint8Array(ab, start, seen.size - start), seen.size - start, unit, limit);
      if (found >= 0) return found;
      throw new CheckedRangeError(
        `${op}: the ${what} at ${addressText(buffer, offset)} runs past the end of the Buffer's memory ` +
          `(${bytes(seen.size)}) without ${terminator(unit)}`,
      );
    }
    const address = seen.data + offset;
    if (address === 0) return -1;
    deadPointers.refuse(op, address, Math.max(unit, 1));
    if (unit === 0) return 0;
    const found = address < 0 || address >= TOP ? -1 : probe.scan(address, unit, limit);
    if (found >= 0) {
      deadPointers.refuse(op, address, found + unit);
      return found;
    }
    const at = address < 0 || address >= TOP ? 0 : -1 - found;
    const where = `${op}: the ${what} at ${addressText(buffer, offset)}`;
    if (at === 0) throw new CheckedRangeError(`${where} is not mapped readable`);
    throw new CheckedRangeError(
      `${where} reaches memory that is not mapped readable ${bytes(at)} on, before ${terminator(unit)}`,
    );
  }

  // Whether the view `look` saw is raw memory.
  function isRaw(buffer, ab) {
    return kindOf(buffer, ab) === RAW;
  }

  // A view a checked function made over an address: raw memory, unless its
  // ArrayBuffer is one a JavaScript Buffer owns.
  function handOut(view) {
    const ab = look(view);
    if (ab === undefined) return view;
    if (seen.data === 0) {
      if (seen.size < 0) nullArrayBuffers.add(ab);
      return view;
    }
    if (!ownedArrayBuffers.has(ab)) rawArrayBuffers.add(ab);
    return view;
  }

  // `buffer`, just looked at, is a view whose address a checked function
  // took: unless it is raw memory, its ArrayBuffer is JavaScript's, and
  // records of collected memory under it end.
  function markOwned(buffer, ab) {
    if (kindOf(buffer, ab) !== OWNED || seen.size === 0) return;
    // Other threads' records of freed memory under it end the first time.
    const first = !ownedArrayBuffers.has(ab);
    ownedArrayBuffers.add(ab);
    deadPointers.alive(seen.base, seen.size, first);
  }

  // Whether a layout DataView (see lib/layout/access/memory.js) is over raw
  // memory, so that the layer proves every access to it. Its Buffer is made
  // to name the very bytes the DataView does (a Buffer whose own buffer or
  // byteOffset property lies would have the layer prove one range and touch
  // another).
  function layoutMemoryIsRaw(dataView) {
    const ab = look(dataView);
    if (ab === undefined || seen.size < 0) return false;
    const data = seen.data;
    const length = seen.length;
    const start = seen.data - seen.base;
    const buffer = dataView[LAYOUT_BUFFER];
    const bufferAb = look(buffer);
    if (bufferAb !== ab || seen.data !== data || seen.length !== length) {
      dataView[LAYOUT_BUFFER] = toBuffer(ab, start, length);
      look(dataView[LAYOUT_BUFFER]);
    }
    return kindOf(dataView[LAYOUT_BUFFER], ab) === RAW;
  }

  return {
    layoutMemoryIsRaw,
    look,
    seen,
    prove,
    proveAccess,
    proveScan,
    handOut,
    markOwned,
    isRaw,
  };
}

// The tag the add-on sets as a plain data property; read without running
// any getter.
function hasPointerOnlyTag(buffer) {
  const own = getOwnPropertyDescriptor(buffer, TAG);
  return own !== undefined && own.value === true;
}

function terminator(unit) {
  return unit === 1 ? 'a terminating zero byte' : `a terminating unit of ${bytes(unit)} of zeros`;
}

// The terminator in the `length` JavaScript-owned bytes of `view`, by the
// raw scan's rule (units at multiples of `unit` below `limit`), or -1 when
// the bytes end first.
function scanOwned(view, length, unit, limit) {
  if (unit === 0) return 0;
  const end = Math.ceil(limit / unit) * unit;
  // From zero byte to zero byte: the units between hold none.
  for (let i = 0; i < end; ) {
    const zero = indexOf(view, 0, i);
    const next = zero < 0 ? end : zero - (zero % unit);
    if (next >= end) return end <= length ? end : -1;
    if (next + unit > length) return -1;
    let all = true;
    for (let k = 0; k < unit; k++) {
      if (view[next + k] !== 0) {
        all = false;
        break;
      }
    }
    if (all) return next;
    i = next + unit;
  }
  return end;
}

module.exports = { createMemory, READ, WRITE, TOP };

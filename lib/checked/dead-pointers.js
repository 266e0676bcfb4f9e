'use strict';
// Pointers that the checked _writePointer stored to memory a JavaScript
// Buffer owns. Each is remembered by the address it points at, with the
// bytes of that memory's ArrayBuffer and the ArrayBuffer held weakly. With
// retain the pointed-at Buffer lives as long as the slot's; without it, it
// may be collected while the pointer stays.
//
// A record is dead as soon as its WeakRef is empty, which the collector
// makes so in the very pause that frees the ArrayBuffer, before its bytes
// can be given to anything else: following such a pointer (readPointer of a
// slot that holds it) or reading, viewing or writing raw memory inside its
// bytes raises an Error in the same task as the collection. (A
// FinalizationRegistry callback would run in a later task; it only trims
// the list here.)
//
// A record ends when another pointer is written to the same address, or
// when a checked function takes the address of a live Buffer over its
// bytes or reads a slot in one (the memory found a new owner). At most MAX_DEAD collected records are kept; the
// oldest go first.
const { CheckedMemoryError } = require('../layout/model/errors.js');
const { bytes, hex } = require('./describe');

const MAX_DEAD = 4096;
// Taken at load: a patched prototype never runs inside a proof. An
// ArrayBuffer's length reads 0 once a transfer (structuredClone,
// postMessage, transfer()) took its bytes away.
const arrayBufferLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
const sharedLength =
  typeof SharedArrayBuffer === 'function'
    ? Object.getOwnPropertyDescriptor(SharedArrayBuffer.prototype, 'byteLength').get
    : null;
const apply = Reflect.apply;
const WASM_PAGE = 65536;

// Memory whose life one thread cannot see: a SharedArrayBuffer (another
// thread may hold it) and memory laid out as a WebAssembly.Memory's (base
// and length in whole 64 KiB pages; it stays where it is when the memory
// grows, and the old ArrayBuffer goes). A pointer into it is never taken
// for a dead one: the mapping check alone answers.
function outlivesItsObject(arrayBuffer, base, size) {
  if (base % WASM_PAGE === 0 && size % WASM_PAGE === 0) return true;
  if (sharedLength === null) return false;
  try {
    apply(sharedLength, arrayBuffer, []);
    return true;
  } catch {
    return false;
  }
}

function hexOf(address) {
  return hex(address.toString(16).toUpperCase().padStart(16, '0'));
}

// Each record is also kept by the probe for the whole process (every
// thread's checked object shares it, under a lock): once every ArrayBuffer
// that held the memory is collected or had its bytes transferred away, a
// pointer into it is dead to every thread, also after the thread that
// stored it ended.
function createDeadPointers(probe) {
  // ArrayBuffer -> its hold in the probe's records.
  const holds = new WeakMap();
  // Pointed-to address -> { address, range }.
  const targets = new Map();
  // The memory of each ArrayBuffer pointed into: { start, end, ref:
  // WeakRef<ArrayBuffer>, addresses: Set }, sorted by start in `ranges`,
  // with `widest` the largest end - start ever kept, so that an overlap
  // search looks back no further than that.
  const ranges = [];
  let widest = 0;
  // Ranges whose ArrayBuffer the registry reported collected, oldest first.
  const reported = [];
  const collected = new FinalizationRegistry((range) => {
    if (!range.kept) return;
    reported.push(range);
    if (reported.length > MAX_DEAD) drop(reported[0]);
  });

  // The index of the first range that starts at or after `address`.
  function firstAtOrAfter(address) {
    let low = 0;
    let high = ranges.length;
    while (low < high) {
      const mid = (low + high) >>> 1;
      if (ranges[mid].start < address) low = mid + 1;
      else high = mid;
    }
    return low;
  }

  function drop(range) {
    if (!range.kept) return;
    range.kept = false;
    for (const address of range.addresses) targets.delete(address);
    let at = firstAtOrAfter(range.start);
    while (ranges[at] !== range) at += 1;
    ranges.splice(at, 1);
    collected.unregister(range);
    const reportedAt = reported.indexOf(range);
    if (reportedAt >= 0) reported.splice(reportedAt, 1);
  }

  function forget(address) {
    probe.forgetPointer(address);
    const record = targets.get(address);
    if (record === undefined) return;
    targets.delete(address);
    record.range.addresses.delete(address);
    if (record.range.addresses.size === 0) drop(record.range);
  }

  // The live range of `arrayBuffer` over [start, end), or undefined.
  function rangeOf(start, end, arrayBuffer) {
    for (let at = firstAtOrAfter(start); at < ranges.length && ranges[at].start === start; at++) {
      const range = ranges[at];
      if (range.end === end && range.ref.deref() === arrayBuffer) return range;
    }
    return undefined;
  }

  // A pointer to `address`, inside the `size` bytes from `base` of
  // `arrayBuffer`. The memory has a live owner now: collected records over
  // it end.
  function remember(address, base, size, arrayBuffer) {
    forget(address);
    if (address === 0) return;
    alive(base, size, false);
    if (outlivesItsObject(arrayBuffer, base, size)) return;
    const hold = holds.get(arrayBuffer);
    if (hold === undefined) holds.set(arrayBuffer, probe.holdMemory(arrayBuffer, address));
    else probe.pointInto(hold, address);
    let range = rangeOf(base, base + size, arrayBuffer);
    if (range === undefined) {
      range = { start: base, end: base + size, ref: new WeakRef(arrayBuffer), addresses: new Set(), kept: true };
      ranges.splice(firstAtOrAfter(base), 0, range);
      widest = Math.max(widest, size);
      collected.register(arrayBuffer, range, range);
    }
    range.addresses.add(address);
    targets.set(address, { address, range });
  }

  // Collected, or its bytes transferred away (freed with the receiving
  // side, which this thread cannot follow).
  function isDead(range) {
    const arrayBuffer = range.ref.deref();
    if (arrayBuffer === undefined) return true;
    if (apply(arrayBufferLength, arrayBuffer, []) !== 0) return false;
    const hold = holds.get(arrayBuffer);
    if (hold !== undefined) {
      holds.delete(arrayBuffer);
      probe.releaseMemory(hold);
    }
    return true;
  }

  // Each kept range that overlaps `width` bytes (at least 1) at `address`,
  // until `visit` returns true.
  function someOverlapping(address, width, visit) {
    const end = address + Math.max(width, 1);
    for (let at = firstAtOrAfter(end) - 1; at >= 0 && ranges[at].start + widest > address; at--) {
      const range = ranges[at];
      if (range.end > address && visit(range)) return true;
    }
    return false;
  }

  // The bytes from `address` to the end of the live Buffer memory a
  // remembered pointer points at, or undefined.
  function roomAt(address) {
    if (targets.size === 0) return undefined;
    const record = targets.get(address);
    if (record === undefined) return undefined;
    const { range } = record;
    const arrayBuffer = range.ref.deref();
    if (arrayBuffer === undefined) return undefined;
    // Its length now, read once: a resizable ArrayBuffer may have shrunk.
    const length = apply(arrayBufferLength, arrayBuffer, []);
    if (length === 0) return isDead(range) ? undefined : 0;
    return Math.max(0, range.start + length - address);
  }

  // readPointer found `stored` in a slot; slotText() names the slot.
  function refuseToFollow(op, stored, slotText) {
    const record = targets.size === 0 ? undefined : targets.get(stored);
    if (record === undefined ? !probe.pointsIntoFreed(stored) : !isDead(record.range)) return;
    throw new CheckedMemoryError(
      `${op}: the pointer at ${slotText()} points at the memory of a collected Buffer (${hexOf(stored)}); ` +
        'write it with _writePointer(buffer, offset, value, true) (retain) to keep that Buffer alive',
    );
  }

  // Raw memory at `address` is about to be read, viewed or written.
  function refuse(op, address, width) {
    const here = ranges.length !== 0 && someOverlapping(address, width, isDead);
    if (!here && !probe.touchesFreed(address, width)) return;
    throw new CheckedMemoryError(
      `${op}: ${bytes(width)} at ${hexOf(address)} ${width === 1 ? 'lies' : 'lie'} in the memory of a collected ` +
        'Buffer that a pointer stored without retain pointed at; write the pointer with ' +
        '_writePointer(buffer, offset, value, true) (retain) to keep that Buffer alive',
    );
  }

  // A live Buffer's memory covers `size` bytes from `base` (an ArrayBuffer
  // seen for the first time when `first`).
  function alive(base, size, first) {
    if (first) probe.memoryAlive(base, size);
    if (ranges.length === 0) return;
    const over = [];
    someOverlapping(base, size, (range) => {
      if (isDead(range)) over.push(range);
      return false;
    });
    for (const range of over) drop(range);
  }

  return { remember, forget, roomAt, refuseToFollow, refuse, alive };
}

module.exports = { createDeadPointers, hexOf };

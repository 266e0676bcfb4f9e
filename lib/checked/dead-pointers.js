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
// when a checked function sees a live Buffer over its bytes (the memory
// found a new owner). At most MAX_DEAD collected records are kept; the
// oldest go first.
const { bytes, hex } = require('./describe');

const MAX_DEAD = 4096;

function hexOf(address) {
  return hex(address.toString(16).toUpperCase().padStart(16, '0'));
}

function createDeadPointers() {
  // Pointed-to address -> { address, start, end, ref: WeakRef<ArrayBuffer> }.
  const targets = new Map();
  // Records whose ArrayBuffer the registry reported collected, oldest first.
  const reported = [];
  const collected = new FinalizationRegistry((record) => {
    if (targets.get(record.address) !== record) return;
    reported.push(record);
    if (reported.length > MAX_DEAD) forget(reported[0].address);
  });

  function forget(address) {
    const old = targets.get(address);
    if (old === undefined) return;
    targets.delete(address);
    collected.unregister(old);
    const at = reported.indexOf(old);
    if (at >= 0) reported.splice(at, 1);
  }

  // A pointer to `address`, inside the `size` bytes from `base` of
  // `arrayBuffer`. The memory has a live owner now: collected records over
  // it end.
  function remember(address, base, size, arrayBuffer) {
    forget(address);
    if (address === 0) return;
    alive(base, size);
    const record = { address, start: base, end: base + size, ref: new WeakRef(arrayBuffer) };
    targets.set(address, record);
    collected.register(arrayBuffer, record, record);
  }

  function isDead(record) {
    return record.ref.deref() === undefined;
  }

  // The bytes from `address` to the end of the live Buffer memory a
  // remembered pointer points at, or undefined.
  function roomAt(address) {
    if (targets.size === 0) return undefined;
    const record = targets.get(address);
    return record === undefined || isDead(record) ? undefined : record.end - address;
  }

  // readPointer found `stored` in a slot; slotText() names the slot.
  function refuseToFollow(op, stored, slotText) {
    if (targets.size === 0) return;
    const record = targets.get(stored);
    if (record === undefined || !isDead(record)) return;
    throw new Error(
      `${op}: the pointer at ${slotText()} points at the memory of a collected Buffer (${hexOf(stored)}); ` +
        'write it with _writePointer(buffer, offset, value, true) (retain) to keep that Buffer alive');
  }

  function overlaps(record, address, width) {
    return address < record.end && record.start < address + Math.max(width, 1);
  }

  // Raw memory at `address` is about to be read, viewed or written.
  function refuse(op, address, width) {
    if (targets.size === 0) return;
    for (const record of targets.values()) {
      if (overlaps(record, address, width) && isDead(record)) {
        throw new Error(
          `${op}: ${bytes(width)} at ${hexOf(address)} ${width === 1 ? 'lies' : 'lie'} in the memory of a collected Buffer that a pointer ` +
            'stored without retain pointed at; write the pointer with _writePointer(buffer, offset, value, true) ' +
            '(retain) to keep that Buffer alive');
      }
    }
  }

  // A live Buffer's memory covers `size` bytes from `base`.
  function alive(base, size) {
    if (targets.size === 0) return;
    for (const record of [...targets.values()]) {
      if (overlaps(record, base, size) && isDead(record)) forget(record.address);
    }
  }

  return { remember, forget, roomAt, refuseToFollow, refuse, alive };
}

module.exports = { createDeadPointers, hexOf };

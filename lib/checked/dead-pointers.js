'use strict';
// Pointers that the checked _writePointer stored without retain, to memory
// a JavaScript Buffer owns. Each is remembered by the address it points at,
// holding that memory's ArrayBuffer weakly. Once the ArrayBuffer has been
// collected, following such a pointer (readPointer of a slot that holds
// it) or reading or viewing raw memory inside its bytes raises an Error.
//
// A record ends when another pointer is written to the same address, or
// when address() reports a live Buffer there (the memory found a new
// owner). At most MAX_DEAD collected records are kept; the oldest go first.
const { bytes, hex } = require('./describe');

const MAX_DEAD = 4096;

function hexOf(address) {
  return hex(address.toString(16).toUpperCase().padStart(16, '0'));
}

function createDeadPointers() {
  // Pointed-to address -> { ref: WeakRef<ArrayBuffer>, length }.
  const targets = new Map();
  // Records whose ArrayBuffer has been collected, oldest first.
  const dead = [];
  const collected = new FinalizationRegistry((record) => {
    if (targets.get(record.address) !== record) return;
    dead.push(record);
    if (dead.length > MAX_DEAD) targets.delete(dead.shift().address);
  });

  function forget(address) {
    const old = targets.get(address);
    if (old === undefined) return;
    targets.delete(address);
    collected.unregister(old);
    const at = dead.indexOf(old);
    if (at >= 0) dead.splice(at, 1);
  }

  // A pointer to `length` bytes at `address`, owned by `arrayBuffer`. The
  // memory has a live owner now: collected records over it end.
  function remember(address, length, arrayBuffer) {
    forget(address);
    if (address === 0) return;
    forgetDeadIn(address, length);
    const record = { address, length, ref: new WeakRef(arrayBuffer) };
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
    return record === undefined || isDead(record) ? undefined : record.length;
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

  // Raw memory at `address` is about to be read, viewed or written.
  function refuse(op, address, width) {
    if (targets.size === 0) return;
    const exact = targets.get(address);
    if (exact !== undefined && !isDead(exact)) return;
    if (exact === undefined && !dead.some((d) => overlaps(d, address, width))) return;
    throw new Error(
      `${op}: ${bytes(width)} at ${hexOf(address)} lie in the memory of a collected Buffer that a pointer ` +
        'stored without retain pointed at; write the pointer with _writePointer(buffer, offset, value, true) ' +
        '(retain) to keep that Buffer alive');
  }

  function overlaps(record, address, width) {
    return address < record.address + Math.max(record.length, 1) && record.address < address + Math.max(width, 1);
  }

  function forgetDeadIn(address, width) {
    if (dead.length === 0) return;
    for (const record of dead.filter((d) => overlaps(d, address, width))) forget(record.address);
  }

  // A live Buffer's bytes start at `address`.
  function alive(address) {
    forgetDeadIn(address, 1);
  }

  return { remember, forget, roomAt, refuseToFollow, refuse, alive };
}

module.exports = { createDeadPointers, hexOf };

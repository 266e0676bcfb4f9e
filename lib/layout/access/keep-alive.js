'use strict';
// What pointer fields point at, kept alive for as long as the memory that
// holds the field. The owner is the ArrayBuffer behind the Buffer the field
// was written through: for memory JavaScript allocated, the memory itself;
// for memory reached through an address, the external ArrayBuffer over it,
// which lives as long as a view of it does. Each slot holds only its
// current target, so rewriting a field releases the previous one.

// owner ArrayBuffer -> Map(byte offset of the slot in it -> target)
const targets = new WeakMap();

function keep(buffer, offset, target) {
  const owner = buffer.buffer;
  const at = buffer.byteOffset + offset;
  let slots = targets.get(owner);
  if (slots === undefined) {
    if (target === null) return;
    slots = new Map();
    targets.set(owner, slots);
  }
  if (target === null) slots.delete(at);
  else slots.set(at, target);
}

// The target kept for a slot, or undefined.
function keptAt(buffer, offset) {
  const slots = targets.get(buffer.buffer);
  return slots === undefined ? undefined : slots.get(buffer.byteOffset + offset);
}

module.exports = { keep, keptAt };

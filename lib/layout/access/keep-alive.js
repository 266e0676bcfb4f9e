'use strict';
// What pointer fields point at, kept alive for as long as the memory that
// holds the field. The owner is the ArrayBuffer behind the Buffer the field
// was written through: for memory JavaScript allocated, the memory itself;
// for memory reached through an address, the external ArrayBuffer over it,
// which lives as long as a view of it does. Over a WebAssembly.Memory the
// owner is the Memory, whose ArrayBuffer grow() replaces. Each slot holds
// only its current target, so rewriting a field releases the previous one.
// A target is what the field was written with (a Buffer, or a string's
// copy with its text), or once the field was followed, the layout DataView
// over that Buffer with its address (codec.js).
const { SOURCE } = require('./memory.js');

// owner -> Map(byte offset of the slot in it -> target)
const targets = new WeakMap();

// `memory` is a layout DataView, or a Buffer.
function ownerOf(memory) {
  const source = memory[SOURCE];
  return source === undefined || source === null ? memory.buffer : source;
}

function keep(memory, offset, target) {
  const owner = ownerOf(memory);
  const at = memory.byteOffset + offset;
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
function keptAt(memory, offset) {
  const slots = targets.get(ownerOf(memory));
  return slots === undefined ? undefined : slots.get(memory.byteOffset + offset);
}

module.exports = { keep, keptAt };

'use strict';
// The memory of a counted array member (counted.js): exactly the elements
// its count member names, read when the member is reached. In memory that
// JavaScript holds, a count beyond its end is a RangeError; in memory
// reached through an address the member is cast to that length, as C
// would index it.
const { LayoutRangeError } = require('../model/errors.js');
const { BUFFER, RAW, memoryOf, rawMemory } = require('./memory.js');

// For a leaf (type.leaves) of a counted type in a layout context: (m, o,
// where) => the layout memory over its elements, starting at 0, with `o`
// the member's offset.
function countedMemory(leaf, context) {
  const { core } = context;
  const countCodec = context.codecOf(leaf.count.type);
  const back = leaf.offset - leaf.count.offset;
  const size = leaf.type.element.size;
  const by = leaf.type.countedBy;
  const { guard } = context;
  return function memoryAt(m, o, where) {
    const guarded = guard !== null && m[RAW] === true;
    if (guarded) guard(m[BUFFER], o - back, leaf.count.type.size, false, where);
    const count = Number(countCodec.read(m, o - back));
    if (!(count >= 0)) throw new LayoutRangeError(`${where}: its count ${by} is ${count}`);
    const bytes = count * size;
    const buffer = m[BUFFER];
    if (guarded) guard(buffer, o, bytes, where.startsWith('write'), where);
    if (o + bytes > buffer.length) {
      if (m[RAW] === true) return rawMemory(core._reinterpret(buffer, bytes, o));
      throw new LayoutRangeError(
        `${where}: ${by} is ${count}, for ${bytes} bytes at offset ${o}; the memory has ${Math.max(0, buffer.length - o)}`,
      );
    }
    const exact = buffer.subarray(o, o + bytes);
    return m[RAW] === true ? rawMemory(exact) : memoryOf(exact);
  };
}

module.exports = { countedMemory };

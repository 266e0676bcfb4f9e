'use strict';
// terminated(type, memoryOrAddress, offset?, { max }?): the elements of
// `type` up to the first one whose bytes are all zero, as a JavaScript
// array: a char** (argv, environ) gives its strings, an array of struct
// pointers its views. Memory that JavaScript holds bounds the search; at
// an address (or in memory reached through one) it goes on as in C, up to
// `max` elements when that is given.
const { LayoutRangeError, LayoutTypeError } = require('../model/errors.js');
const { raw, locate, describe, rawMemory, BUFFER, RAW } = require('../access/memory.js');

const POINTER_ONLY = Symbol.for('nodejs.bytewell.pointer_only');
const VIEWED = new Set(['struct', 'union', 'array']);

function isZero(memory, at, size) {
  for (let i = 0; i < size; i++) if (memory[at + i] !== 0) return false;
  return true;
}

function createTerminated(context, typeArgument) {
  const { core } = context;
  const spot = { memory: null, offset: 0 };

  return function terminated(type, where, offset = 0, options = {}) {
    const t = typeArgument(type, 'terminated');
    const label = `terminated ${t.name}`;
    if (options === null || typeof options !== 'object') {
      throw new LayoutTypeError(`${label}: options must be an object`);
    }
    const { max } = options;
    if (max !== undefined && (typeof max !== 'number' || !Number.isSafeInteger(max) || max < 0)) {
      throw new LayoutRangeError(`${label}: max must be an integer of 0 or more, got ${describe(max)}`);
    }
    const size = t.size;
    if (size === 0) throw new LayoutTypeError(`${label}: an element of size 0 has no end`);
    if (!locate(core, 'terminated', t, where, offset, spot)) return null;
    let memory = spot.memory;
    let bytes = memory[BUFFER];
    let at = spot.offset;
    spot.memory = null;
    let n = 0;
    const unbounded =
      memory[RAW] === true || bytes[POINTER_ONLY] === true || (ArrayBuffer.isView(where) && raw.has(where));
    if (unbounded) {
      const address = core.address(bytes, at);
      if (max === undefined) {
        bytes = core._reinterpretUntilZeros(core.NULL, size, address);
        n = bytes[POINTER_ONLY] === true ? 0 : bytes.length / size;
      } else if (context.guard !== null && context.guard.scan !== undefined) {
        // A guard that proves scans finds the end itself, reading no byte
        // it has not proven.
        n = max === 0 ? 0 : context.guard.scan(address, size, max * size, label) / size;
        bytes = n === 0 ? null : core._reinterpret(core.NULL, n * size, address);
      } else {
        bytes = max === 0 ? null : core._reinterpret(core.NULL, max * size, address);
        while (n < max && !isZero(bytes, n * size, size)) n++;
      }
      if (n === 0) return [];
      memory = rawMemory(bytes);
      at = 0;
      if (context.guard !== null) context.guard(bytes, 0, n * size, false, label);
    } else {
      const room = Math.floor((bytes.length - at) / size);
      const limit = max === undefined ? room : Math.min(max, room);
      while (n < limit && !isZero(bytes, at + n * size, size)) n++;
      if (n === room && (max === undefined || max > room)) {
        throw new LayoutRangeError(
          `${label}: no all-zero element in the ${bytes.length - at} bytes at offset ${offset}`,
        );
      }
    }
    const get = VIEWED.has(t.kind) ? context.makerOf(t) : context.codecOf(t).read;
    const out = new Array(n);
    for (let i = 0; i < n; i++) out[i] = get(memory, at + i * size);
    return out;
  };
}

module.exports = { createTerminated };

'use strict';
// Handing a view's memory back to C: addressOf(view, path?) is the address
// of a view or of one of its members as a Number, bufferOf(view, path?) a
// Buffer over exactly those bytes (no copy), and fromAddress(address,
// length?) a Buffer over the memory at a BigInt or Number address.
const { LayoutRangeError, LayoutTypeError } = require('../model/errors.js');
const {
  MEMORY,
  OFFSET,
  TYPE,
  BUFFER,
  SOURCE,
  RAW,
  isView,
  describe,
  addressNumber,
  wasmMemoryOf,
  memoryOf,
} = require('../access/memory.js');
const { memberAt, joined } = require('../model/path.js');
const { offsetAddress } = require('../access/offset-pointer.js');

// Where a view (or a typed array the layer gave for an array) lives:
// { memory: the Buffer over its bytes, offset, size, type (null for a
// typed array) }, or a TypeError starting with `op`. A view over a
// WebAssembly.Memory that grew since is moved to the new buffer first.
function placeOf(op, value) {
  if (isView(value)) {
    const type = value[TYPE];
    let memory = value[MEMORY];
    const source = memory[SOURCE];
    if (source !== null && source.buffer !== memory.buffer) {
      memory = wasmMemoryOf(source);
      value[MEMORY] = memory;
    }
    const buffer = memory[BUFFER];
    const offset = value[OFFSET];
    return { memory: buffer, offset, size: sizeOf(type, buffer, offset), type, raw: memory[RAW] === true };
  }
  if (ArrayBuffer.isView(value) && !Buffer.isBuffer(value)) {
    const memory = Buffer.from(value.buffer, value.byteOffset, value.byteLength);
    return { memory, offset: 0, size: value.byteLength, type: null, raw: false };
  }
  throw new LayoutTypeError(`${op}: expected a view or a typed array, got ${describe(value)}`);
}

// The bytes a view covers: its type's size, or for a flexible array as many
// whole elements as the memory holds.
function sizeOf(type, memory, offset) {
  if (type.kind !== 'array' || type.length !== 0) return type.size;
  const size = type.element.size;
  return size === 0 ? 0 : Math.max(0, Math.floor((memory.length - offset) / size)) * size;
}

// The place narrowed to the member at `path` (undefined: the whole view).
// `countOf(type, buffer, offset)` reads a counted array's count member.
function memberPlace(op, place, path, countOf) {
  if (path === undefined) return place;
  const label = place.type === null ? op : `${op} ${place.type.name}`;
  if (place.type === null) throw new LayoutTypeError(`${label}: a typed array has no fields`);
  const member = memberAt(place.type, path, label);
  if (member.bitfield !== null) {
    throw new LayoutTypeError(`${joined(label, path)}: a bitfield has no address of its own`);
  }
  const offset = place.offset + member.offset;
  let memory = place.memory;
  let at = offset;
  let size = sizeOf(member.type, memory, offset);
  const by = member.type.countedBy;
  if (by !== undefined && countOf !== undefined) {
    const { count } = member.holder.type.leaves.find((leaf) => leaf.name === member.holder.name);
    const n = Number(countOf(count.type, memory, place.offset + member.holder.offset + count.offset));
    size = n * member.type.element.size;
    if (!(n >= 0) || offset + size > memory.length) {
      if (!(n >= 0) || !place.raw) {
        throw new LayoutRangeError(
          `${joined(label, path)}: ${by} is ${n}, for ${size} bytes at offset ${offset}; ` +
            `the memory has ${Math.max(0, memory.length - offset)}`,
        );
      }
      memory = countOf.cast(memory, size, offset);
      at = 0;
    }
  }
  return { memory, offset: at, size, type: member.type, raw: place.raw };
}

function createAddressing(context) {
  const { core } = context;
  const countOf = (type, buffer, at) => context.codecOf(type).read(memoryOf(buffer), at);
  countOf.cast = (buffer, size, at) => core._reinterpret(buffer, size, at);

  function addressOf(view, path) {
    const place = memberPlace('addressOf', placeOf('addressOf', view), path, countOf);
    const offset = offsetAddress('addressOf', place.type, place);
    return offset === undefined ? core.address(place.memory, place.offset) : offset;
  }

  function bufferOf(view, path) {
    const place = memberPlace('bufferOf', placeOf('bufferOf', view), path, countOf);
    const { memory, offset, size } = place;
    // A zero-sized view (void*) stands for its address alone: the module's
    // pointer-only Buffer.
    if (size === 0) return core._reinterpret(memory, 0, offset);
    if (offset === 0 && size === memory.length) return memory;
    return memory.subarray(offset, offset + size);
  }

  function fromAddress(address, length) {
    if (typeof address !== 'bigint' && typeof address !== 'number' && address !== null) {
      throw new LayoutTypeError(`fromAddress: expected a BigInt or a Number address, got ${describe(address)}`);
    }
    const at = address === null ? 0 : addressNumber('fromAddress', address);
    if (length !== undefined && typeof length !== 'number') {
      throw new LayoutTypeError(`fromAddress: the length must be a number, got ${describe(length)}`);
    }
    if (length !== undefined && (!Number.isSafeInteger(length) || length < 0)) {
      throw new LayoutRangeError(`fromAddress: the length must be a non-negative integer, got ${length}`);
    }
    if (at === 0) {
      if (length > 0) throw new LayoutRangeError(`fromAddress: ${length} bytes at the null address`);
      return core.NULL;
    }
    return core._reinterpret(core.NULL, length === undefined ? 0 : length, at);
  }

  return { addressOf, bufferOf, fromAddress };
}

module.exports = { createAddressing, placeOf, memberPlace };

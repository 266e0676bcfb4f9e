'use strict';
// Where a layout lives: a Buffer and a byte offset into it. This turns the
// arguments of view/read/write (a Buffer, a typed array, an ArrayBuffer, a
// view, or a raw address) into that pair, checks that the type fits, and
// allocates zeroed, aligned memory. `core` is the module object (raw or
// checked) whose functions reach memory at an address.

// Every view keeps its memory under these two keys, so no field name can
// shadow them.
const MEMORY = Symbol('bytewell.layout.memory');
const OFFSET = Symbol('bytewell.layout.offset');
const TYPE = Symbol('bytewell.layout.type');

// Buffers made over addresses, and typed arrays reached through pointers: a
// view over one of them can be cast to a larger type, as C casts a pointer.
const raw = new WeakSet();

const MAX_ADDRESS = 2 ** 53;
const POINTER_ONLY = Symbol.for('nodejs.bytewell.pointer_only');

function isView(value) {
  return value !== null && typeof value === 'object' && value[MEMORY] !== undefined;
}

function describe(value) {
  if (value === null) return 'null';
  if (typeof value === 'string') return 'a string';
  if (typeof value === 'bigint') return `${value}n`;
  if (typeof value === 'number') return String(value);
  if (typeof value === 'function') return 'a function';
  if (typeof value !== 'object') return typeof value === 'undefined' ? 'undefined' : `a ${typeof value}`;
  if (Buffer.isBuffer(value)) return 'a Buffer';
  if (isView(value)) return `a view of ${value[TYPE].name}`;
  if (Array.isArray(value)) return 'an array';
  const name = value.constructor && value.constructor.name;
  return name && name !== 'Object' ? `a ${name}` : 'an object';
}

// A raw address as a Number, or a RangeError.
function addressNumber(where, value) {
  const number = typeof value === 'bigint' ? Number(value) : value;
  if (!Number.isInteger(number) || number < 0 || number > MAX_ADDRESS ||
      (typeof value === 'bigint' && BigInt(number) !== value)) {
    throw new RangeError(`${where}: ${describe(value)} is not an address (an integer from 0 to 2^53)`);
  }
  return number;
}

function offsetNumber(where, offset) {
  if (offset === undefined) return 0;
  if (typeof offset !== 'number') {
    throw new TypeError(`${where}: the offset must be a number, got ${describe(offset)}`);
  }
  if (!Number.isInteger(offset) || offset < 0) {
    throw new RangeError(`${where}: the offset must be a non-negative integer, got ${offset}`);
  }
  return offset;
}

function overAddress(core, address, size) {
  const memory = core._reinterpret(core.NULL, size, address);
  raw.add(memory);
  return memory;
}

function castAt(core, memory, at, type, target) {
  target.memory = core._reinterpret(memory, type.size, at);
  target.offset = 0;
  raw.add(target.memory);
  return true;
}

// Sets target.memory/target.offset for `size` bytes named by `where` (a
// Buffer, typed array, ArrayBuffer, view or address) and `offset`. Returns
// false for the null address. `op` starts every error message.
function locate(core, op, type, where, offset, target) {
  const label = `${op} ${type.name}`;
  const at = offsetNumber(label, offset);
  let memory;
  let base = 0;
  if (Buffer.isBuffer(where)) {
    memory = where;
    if (where[POINTER_ONLY] === true && memory.length - at < type.size) {
      // The module's Buffer for a bare pointer: its address is what counts.
      return castAt(core, memory, at, type, target);
    }
  } else if (isView(where)) {
    memory = where[MEMORY];
    base = where[OFFSET];
    if (raw.has(memory) && memory.length - base - at < type.size) {
      // A view reached through an address (a pointer-only void* view, say)
      // may be cast to a larger type, as C casts a pointer.
      return castAt(core, memory, base + at, type, target);
    }
  } else if (typeof where === 'bigint' || typeof where === 'number') {
    const address = addressNumber(label, where);
    if (address === 0) return false;
    target.memory = overAddress(core, address + at, type.size);
    target.offset = 0;
    return true;
  } else if (ArrayBuffer.isView(where)) {
    memory = Buffer.from(where.buffer, where.byteOffset, where.byteLength);
    if (raw.has(where) && memory.length - at < type.size) return castAt(core, memory, at, type, target);
  } else if (where instanceof ArrayBuffer ||
      (typeof SharedArrayBuffer === 'function' && where instanceof SharedArrayBuffer)) {
    memory = Buffer.from(where);
  } else {
    throw new TypeError(`${label}: expected a Buffer, an ArrayBuffer, a typed array, a view or an address, got ${describe(where)}`);
  }
  const start = base + at;
  if (start + type.size > memory.length) {
    const has = Math.max(0, memory.length - start);
    throw new RangeError(`${label}: needs ${type.size} bytes at offset ${at}, the memory has ${has}`);
  }
  target.memory = memory;
  target.offset = start;
  return true;
}

// Zeroed memory of type.size bytes whose address is a multiple of
// type.align.
function allocate(core, type) {
  const size = type.size;
  const align = type.align;
  const memory = Buffer.alloc(size);
  // Buffer.alloc's own memory is aligned to at least 16 bytes on the 64-bit
  // hosts; larger alignments need a look.
  if (align <= 8 || size === 0 || core.address(memory) % align === 0) return memory;
  const larger = Buffer.alloc(size + align - 1);
  const skip = (align - (core.address(larger) % align)) % align;
  return larger.subarray(skip, skip + size);
}

module.exports = {
  MEMORY, OFFSET, TYPE, raw, isView, describe, locate, allocate, overAddress,
};

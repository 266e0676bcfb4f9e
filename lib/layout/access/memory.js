'use strict';
// Where a layout lives: a DataView over the bytes (the layout's "memory")
// and a byte offset into it. This turns the arguments of view/read/write (a
// Buffer, a typed array, an ArrayBuffer, a WebAssembly.Memory, a view, or a
// raw address) into that pair, checks that the type fits, and allocates
// zeroed, aligned memory. `core` is the module object (raw or checked)
// whose functions reach memory at an address.
//
// Each Buffer (typed array, ArrayBuffer) gets one DataView over exactly its
// bytes, made on first use and kept while the Buffer lives; every view of
// it shares that DataView, which the engine reads and writes inline. The
// DataView carries the Buffer over the same bytes (what the module's
// functions take), where it came from, and whether it was reached through
// an address.
const { LayoutRangeError, LayoutTypeError } = require('../model/errors.js');

// Every view keeps its memory under these two keys, so no field name can
// shadow them.
const MEMORY = Symbol('bytewell.layout.memory');
const OFFSET = Symbol('bytewell.layout.offset');
const TYPE = Symbol('bytewell.layout.type');
// On a layout's DataView: the Buffer over the same bytes; the
// WebAssembly.Memory whose buffer it is (or null); true when the bytes were
// reached through an address.
const BUFFER = Symbol('bytewell.layout.buffer');
const SOURCE = Symbol('bytewell.layout.source');
const RAW = Symbol('bytewell.layout.raw');

// Buffers made over addresses, and typed arrays reached through pointers: a
// view over one of them can be cast to a larger type, as C casts a pointer.
const raw = new WeakSet();

const MAX_ADDRESS = 2 ** 53;
const POINTER_ONLY = Symbol.for('nodejs.bytewell.pointer_only');

// Buffer, typed array, DataView or ArrayBuffer -> its layout DataView.
const memories = new WeakMap();
// WebAssembly.Memory -> the layout DataView over its current buffer.
const wasmMemories = new WeakMap();

// Checked mode's own test of which memory was reached through an address,
// whoever made its Buffer: (layout DataView) => boolean, or null.
let reachedThroughAddress = null;
function classifyMemoryWith(test) {
  reachedThroughAddress = test;
}

// The bytes a whole read of `type` at `o` in `memory` touches: its size, or
// up to the end of the memory for a flexible array at its end.
function spanAt(type, memory, o) {
  let flexible = type;
  while (flexible.kind === 'struct' && flexible.fields.length > 0) {
    const last = flexible.fields[flexible.fields.length - 1];
    if (last.type.kind !== 'array' && last.type.kind !== 'struct') break;
    flexible = last.type;
  }
  if (flexible.kind !== 'array' || flexible.length !== 0) return type.size;
  return Math.max(type.size, memory[BUFFER].length - o);
}

function makeMemory(buffer, source) {
  const memory = new DataView(buffer.buffer, buffer.byteOffset, buffer.length);
  memory[BUFFER] = buffer;
  memory[SOURCE] = source;
  memory[RAW] = raw.has(buffer) || reachedThroughAddress?.(memory) === true;
  return memory;
}

// The layout DataView of a Buffer, typed array or DataView.
function memoryOf(bytes) {
  let memory = memories.get(bytes);
  if (memory === undefined) {
    const buffer = Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    memory = makeMemory(buffer, null);
    if (raw.has(bytes)) memory[RAW] = true;
    memories.set(bytes, memory);
  }
  return memory;
}

function arrayBufferMemory(ab) {
  let memory = memories.get(ab);
  if (memory === undefined) {
    memory = makeMemory(Buffer.from(ab), null);
    memories.set(ab, memory);
  }
  return memory;
}

// The layout DataView over a WebAssembly.Memory's current buffer: a new one
// after memory.grow() replaced the buffer.
function wasmMemoryOf(source) {
  let memory = wasmMemories.get(source);
  const ab = source.buffer;
  if (memory === undefined || memory.buffer !== ab) {
    memory = makeMemory(Buffer.from(ab), source);
    wasmMemories.set(source, memory);
  }
  return memory;
}

// `memory`, or the layout DataView over the current buffer of the
// WebAssembly.Memory it is over when that grew since.
function current(memory) {
  const source = memory[SOURCE];
  return source === null || source.buffer === memory.buffer ? memory : wasmMemoryOf(source);
}

// The layout DataView already made for `bytes`, or undefined.
function knownMemory(bytes) {
  return memories.get(bytes);
}

// A Buffer the module made over an address, as layout memory that may be
// cast.
function rawMemory(buffer) {
  raw.add(buffer);
  return memoryOf(buffer);
}

// A Buffer that a pointer field was written with, as the memory that
// following the field reaches: the Buffer's own bytes, so that what is
// written through them is kept by the memory that owns them, and marked
// as reached through an address (guarded, and castable as C casts a
// pointer). Buffer -> that layout DataView.
const followed = new WeakMap();

function followedMemory(buffer) {
  let memory = followed.get(buffer);
  if (memory === undefined) {
    memory = makeMemory(buffer, null);
    memory[RAW] = true;
    followed.set(buffer, memory);
  }
  return memory;
}

// Memory that pointer fields led to, by address: address -> WeakRef of the
// layout DataView over what is there, while something else holds it.
// Following a pointer to an address in it makes no new Buffer. (As every
// WeakRef, one made or read keeps its target until the current job ends.)
function createReached() {
  const byAddress = new Map();
  const gone = new FinalizationRegistry((address) => {
    const ref = byAddress.get(address);
    if (ref !== undefined && ref.deref() === undefined) byAddress.delete(address);
  });
  return {
    // The memory of at least `size` bytes at `address`, or undefined.
    get(address, size) {
      const ref = byAddress.get(address);
      if (ref === undefined) return undefined;
      const memory = ref.deref();
      return memory !== undefined && memory[BUFFER].length >= size ? memory : undefined;
    },
    set(address, memory) {
      byAddress.set(address, new WeakRef(memory));
      gone.register(memory, address);
    },
  };
}

const isWasmMemory =
  typeof WebAssembly === 'object' && typeof WebAssembly.Memory === 'function'
    ? (value) => value instanceof WebAssembly.Memory
    : () => false;

// After an access to `memory` threw (`error`), at `offset`, `length`
// bytes: the memory to try again with when a WebAssembly.Memory grew since
// (stored into `view` when one is given). Otherwise the memory is gone
// (detached, shrunk) and this throws the RangeError that Buffer's own
// methods throw there, or the access failed for another reason and this
// throws `error` again.
function stale(view, memory, error, offset, length) {
  const source = memory[SOURCE];
  if (source !== null && source.buffer !== memory.buffer) {
    const fresh = wasmMemoryOf(source);
    if (view !== null) view[MEMORY] = fresh;
    return fresh;
  }
  const buffer = memory[BUFFER];
  if (offset + length > buffer.length) buffer.readUInt8(Math.max(offset, offset + length - 1));
  throw error;
}

function isView(value) {
  return value !== null && typeof value === 'object' && value[MEMORY] !== undefined;
}

// The Buffer over a view's memory (the bytes of the layout that holds it,
// or more), and the view's offset in it.
function bufferOf(value) {
  return value[MEMORY][BUFFER];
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
  const name = value.constructor?.name;
  return name && name !== 'Object' ? `a ${name}` : 'an object';
}

// A raw address as a Number, or a RangeError.
function addressNumber(where, value) {
  const number = typeof value === 'bigint' ? Number(value) : value;
  if (
    !Number.isInteger(number) ||
    number < 0 ||
    number > MAX_ADDRESS ||
    (typeof value === 'bigint' && BigInt(number) !== value)
  ) {
    throw new LayoutRangeError(`${where}: ${describe(value)} is not an address (an integer from 0 to 2^53)`);
  }
  return number;
}

function offsetNumber(where, offset) {
  if (offset === undefined) return 0;
  if (typeof offset !== 'number') {
    throw new LayoutTypeError(`${where}: the offset must be a number, got ${describe(offset)}`);
  }
  if (!Number.isInteger(offset) || offset < 0) {
    throw new LayoutRangeError(`${where}: the offset must be a non-negative integer, got ${offset}`);
  }
  return offset;
}

function overAddress(core, address, size) {
  return rawMemory(core._reinterpret(core.NULL, size, address));
}

function castAt(core, buffer, at, type, target) {
  target.memory = rawMemory(core._reinterpret(buffer, type.size, at));
  target.offset = 0;
  return true;
}

// Sets target.memory/target.offset for `size` bytes named by `where` (a
// Buffer, typed array, ArrayBuffer, WebAssembly.Memory, view or address)
// and `offset`. Returns false for the null address. `op` starts every
// error message.
function locate(core, op, type, where, offset, target) {
  const label = `${op} ${type.name}`;
  const at = offsetNumber(label, offset);
  let memory;
  let base = 0;
  if (Buffer.isBuffer(where)) {
    if (where[POINTER_ONLY] === true && where.length - at < type.size) {
      // The module's Buffer for a bare pointer: its address is what counts.
      return castAt(core, where, at, type, target);
    }
    memory = memoryOf(where);
  } else if (isView(where)) {
    memory = where[MEMORY];
    if (memory[SOURCE] !== null) {
      memory = current(memory);
      where[MEMORY] = memory;
    }
    base = where[OFFSET];
    if (memory[RAW] === true && memory[BUFFER].length - base - at < type.size) {
      // A view reached through an address (a pointer-only void* view, say)
      // may be cast to a larger type, as C casts a pointer.
      return castAt(core, memory[BUFFER], base + at, type, target);
    }
  } else if (typeof where === 'bigint' || typeof where === 'number') {
    const address = addressNumber(label, where);
    if (address === 0) return false;
    target.memory = overAddress(core, address + at, type.size);
    target.offset = 0;
    return true;
  } else if (ArrayBuffer.isView(where)) {
    memory = memoryOf(where);
    if (raw.has(where) && memory[BUFFER].length - at < type.size) return castAt(core, memory[BUFFER], at, type, target);
  } else if (
    where instanceof ArrayBuffer ||
    (typeof SharedArrayBuffer === 'function' && where instanceof SharedArrayBuffer)
  ) {
    memory = arrayBufferMemory(where);
  } else if (isWasmMemory(where)) {
    memory = wasmMemoryOf(where);
  } else if (where === null) {
    // The null address as koffi gives it.
    return false;
  } else {
    throw new LayoutTypeError(
      `${label}: expected a Buffer, an ArrayBuffer, a typed array, a view or an address, got ${describe(where)}`,
    );
  }
  const start = base + at;
  const length = memory[BUFFER].length;
  if (start + type.size > length) {
    const has = Math.max(0, length - start);
    throw new LayoutRangeError(`${label}: needs ${type.size} bytes at offset ${at}, the memory has ${has}`);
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
  classifyMemoryWith,
  spanAt,
  MEMORY,
  OFFSET,
  TYPE,
  BUFFER,
  SOURCE,
  RAW,
  raw,
  isView,
  bufferOf,
  describe,
  locate,
  allocate,
  overAddress,
  memoryOf,
  knownMemory,
  rawMemory,
  createReached,
  followedMemory,
  wasmMemoryOf,
  current,
  stale,
  addressNumber,
  MAX_ADDRESS,
};

'use strict';
// Pointers of a target whose pointers are narrower than the host's
// (wasm32): a pointer field holds a 32-bit offset into the memory that
// holds the field, as the module's own code reads it. That memory, the
// field's "space", is the WebAssembly.Memory its bytes are in (the
// Memory's current buffer, also after grow()), or else the whole
// ArrayBuffer behind them (a Buffer holding a copy of a module's memory).
// Everything here reads and writes through DataViews and Buffers over
// memory JavaScript holds, checked against the space's end: no address is
// followed and none of the module's address functions is called.
const { LayoutRangeError, LayoutTypeError } = require('../model/errors.js');
const { hostAbi } = require('../model/host.js');
const { MEMORY, OFFSET, TYPE, BUFFER, SOURCE, RAW, isView, describe, memoryOf, wasmMemoryOf } = require('./memory.js');

const HOST_POINTER = hostAbi().sizeof.pointer;
const MAX_OFFSET = 2 ** 32 - 1;
// wasm32 stores little-endian.
const LITTLE = true;

// Whether the pointers of a type laid out for `abi` are offsets.
function offsetAbi(abi) {
  return abi.sizeof.pointer !== HOST_POINTER;
}

// Whether a pointer or char* type holds an offset.
function holdsOffset(type) {
  return offsetAbi(type.abi);
}

const hex = (n) => `0x${n.toString(16)}`;

// ArrayBuffer -> the layout DataView over all of it.
const spaces = new WeakMap();

// The layout DataView over the whole space of memory `m`.
function spaceOf(m, where, abi) {
  if (m[RAW] === true) {
    throw new LayoutTypeError(
      `${where}: a ${abi.name} pointer is an offset into the memory that holds it, ` +
        'and memory reached through a host address is part of none',
    );
  }
  const source = m[SOURCE];
  if (source !== null) return wasmMemoryOf(source);
  const ab = m.buffer;
  if (m.byteOffset === 0 && m.byteLength === ab.byteLength) return m;
  let space = spaces.get(ab);
  if (space === undefined) {
    space = memoryOf(Buffer.from(ab));
    spaces.set(ab, space);
  }
  return space;
}

// What identifies a space: the WebAssembly.Memory, or the ArrayBuffer.
const spaceKey = (m) => (m[SOURCE] !== null ? m[SOURCE] : m.buffer);
const bytesOf = (key) => (key instanceof ArrayBuffer || key.buffer === undefined ? key : key.buffer);
const sameSpace = (a, b) => a === b || bytesOf(a) === bytesOf(b);

// The offset a view, Buffer or typed array `v` has in the space of `m`, or
// undefined when it is no such thing; a TypeError when it is in other
// memory.
function offsetOfValue(m, v, where, abi) {
  let key;
  let at;
  if (isView(v)) {
    const vm = v[MEMORY];
    key = vm[RAW] === true ? null : spaceKey(vm);
    at = vm.byteOffset + v[OFFSET];
  } else if (ArrayBuffer.isView(v)) {
    key = v.buffer;
    at = v.byteOffset;
  } else {
    return undefined;
  }
  if (key === null || m[RAW] === true || !sameSpace(key, spaceKey(m))) {
    throw new LayoutTypeError(
      `${where}: ${describe(v)} is in other memory; a ${abi.name} pointer holds an offset ` +
        'into the memory that holds it (a WebAssembly.Memory or one ArrayBuffer)',
    );
  }
  return at;
}

// null, or a Number or BigInt offset, as the offset to store; undefined
// for anything else.
function plainOffset(v, where, abi) {
  if (v === null) return 0;
  if (typeof v === 'number' || typeof v === 'bigint') {
    const n = Number(v);
    if (!Number.isInteger(n) || n < 0 || n > MAX_OFFSET || (typeof v === 'bigint' && BigInt(n) !== v)) {
      throw new LayoutRangeError(`${where}: ${describe(v)} is not a ${abi.name} offset (an integer from 0 to 2^32-1)`);
    }
    return n;
  }
  return undefined;
}

function pastTheEnd(where, what, at, space) {
  return new LayoutRangeError(
    `${where}: ${what} at offset ${hex(at)} runs past the end of the memory ` + `(${space.byteLength} bytes)`,
  );
}

// T*: a view (or typed array) of T at the offset, in the same space; void*
// and pointers to what has no size read as the offset itself, what a
// module's functions take.
function offsetPointerCodec(type, lay, pointsAt) {
  const { abi } = type;
  const label = `read ${type.name}`;
  function readAt(m, o, where) {
    const at = m.getUint32(o, LITTLE);
    if (at === 0) return null;
    const target = type.target;
    if (target.kind === 'void' || target.size === 0) return at;
    const space = spaceOf(m, where, abi);
    if (at + target.size > space.byteLength)
      throw pastTheEnd(where, `${target.name} (${target.size} bytes)`, at, space);
    return lay.makerOf(target)(space, at);
  }
  // The offset to store for `v`, or the error that refuses it.
  function offsetFor(m, v, where) {
    const at = plainOffset(v, where, abi);
    if (at !== undefined) return at;
    const target = type.target;
    if (isView(v) && target.kind !== 'void' && !pointsAt(v[TYPE], target)) {
      throw new LayoutTypeError(`${where}: expected a view of ${target.name}, an offset or null, got ${describe(v)}`);
    }
    const inSpace = offsetOfValue(m, v, where, abi);
    if (inSpace === undefined) {
      throw new LayoutTypeError(
        `${where}: expected a view of ${target.name} in the same memory, an offset or null, ` + `got ${describe(v)}`,
      );
    }
    return inSpace;
  }
  return {
    read: (m, o) => readAt(m, o, label),
    readAt,
    write(m, o, v, where) {
      m.setUint32(o, offsetFor(m, v, where), LITTLE);
    },
    check(m, _o, v, where) {
      offsetFor(m, v, where);
    },
  };
}

// char*: the NUL-terminated UTF-8 text at the offset, which must end
// before the space does.
function offsetStringCodec(type) {
  const { abi } = type;
  const label = `read ${type.name}`;
  function readAt(m, o, where) {
    const at = m.getUint32(o, LITTLE);
    if (at === 0) return null;
    const space = spaceOf(m, where, abi);
    const bytes = space[BUFFER];
    if (at >= bytes.length) throw pastTheEnd(where, 'a string', at, space);
    const end = bytes.indexOf(0, at);
    if (end === -1) {
      throw new LayoutRangeError(
        `${where}: the string at offset ${hex(at)} has no NUL before the end of the memory ` +
          `(${bytes.length} bytes)`,
      );
    }
    return bytes.toString('utf8', at, end);
  }
  return {
    read: (m, o) => readAt(m, o, label),
    readAt,
    write(m, o, v, where) {
      m.setUint32(o, offsetFor(m, v, where), LITTLE);
    },
    check(m, _o, v, where) {
      offsetFor(m, v, where);
    },
  };

  // The offset to store for `v`, or the error that refuses it.
  function offsetFor(m, v, where) {
    if (typeof v === 'string') {
      throw new LayoutTypeError(
        `${where}: a ${abi.name} char* holds an offset, and bytewell cannot allocate in that ` +
          'memory: write the text (NUL-terminated) into it first and give its offset',
      );
    }
    let at = plainOffset(v, where, abi);
    if (at === undefined) at = offsetOfValue(m, v, where, abi);
    if (at === undefined) {
      throw new LayoutTypeError(
        `${where}: expected an offset, a view or typed array in the same memory, or null, ` + `got ${describe(v)}`,
      );
    }
    return at;
  }
}

// A field's reader whose errors name `where`, for codecs that read at
// offsets; any other codec's own read.
function readerOf(codec, where) {
  const { readAt } = codec;
  return readAt === undefined ? codec.read : (m, o) => readAt(m, o, where);
}

// The offset held in a pointer slot of `type` (for dump).
function slotOffset(m, o) {
  return m.getUint32(o, LITTLE);
}

// addressOf of a view of a type whose pointers are offsets: its offset in
// its space, the address the target's own code uses for it; undefined for
// other types. `place` is address.js's (the Buffer over the view's memory
// and the offset in it).
function offsetAddress(op, type, place) {
  if (type === null || !offsetAbi(type.abi)) return undefined;
  if (place.raw) {
    throw new LayoutTypeError(
      `${op} ${type.name}: a ${type.abi.name} layout's address is its offset in its memory, ` +
        'and memory reached through a host address is part of none',
    );
  }
  return place.memory.byteOffset + place.offset;
}

module.exports = {
  offsetAbi,
  holdsOffset,
  offsetPointerCodec,
  offsetStringCodec,
  readerOf,
  slotOffset,
  offsetAddress,
};

'use strict';
// The layout API over one module object. bytewell/layout runs it on the
// module object that `require('bytewell')` gives; the same types serve
// every module object, while each one gets its own views and codecs, whose
// generated code calls that object's functions.
//
// The layout context `lay` that views and codecs take:
//   core      the module object;
//   codecOf   type -> { read(memory, offset), write(memory, offset, value, where) };
//   makerOf   type -> (memory, offset) => view;
//   guard     null, or a function called before every access to memory
//             reached through an address (a raw address, a pointer, a
//             Buffer the module made over one): by each generated getter
//             and setter, each array element access, and each
//             read/write/view call, as
//               guard(buffer, byteOffset, byteLength, isWrite, where)
//             with `buffer` the Buffer over that memory, the range in it,
//             and `where` the operation and the field path as errors name
//             them ('view struct tm.tm_sec', 'write struct tm.tm_sec',
//             'read struct tm', 'view int[4][2]'). It may throw to refuse
//             the access. With guard null no guard code is generated;
//   decorate  null, or (prototype, type) => void, called once for each
//             view class made, after its own properties are defined.
// `memory` everywhere is a layout DataView (memory.js): its BUFFER is the
// Buffer over the same bytes.
const {
  struct, union, array, pointer, bits, aligned, enumType, typeOf,
} = require('./types.js');
const { cdef } = require('./cdef/index.js');
const {
  locate, allocate, memoryOf, stale, BUFFER, RAW,
} = require('./memory.js');
const { createCodecs } = require('./codec.js');
const { createMakers } = require('./view.js');

// C type names already seen, so that a name costs one lookup.
const named = new Map();

function typeArgument(type, operation) {
  if (typeof type === 'string') {
    let found = named.get(type);
    if (found === undefined) {
      found = typeOf(type, operation);
      named.set(type, found);
    }
    return found;
  }
  return typeOf(type, operation);
}

// The common case, a Buffer and an offset that fit, takes no detour.
function fits(t, where, offset) {
  return Buffer.isBuffer(where) && (offset >>> 0) === offset && offset + t.size <= where.length;
}

function createLayout(core, options = {}) {
  const lay = {
    core,
    codecOf: null,
    makerOf: null,
    guard: options.guard || null,
    decorate: options.decorate || null,
  };
  lay.codecOf = createCodecs(lay);
  lay.makerOf = createMakers(lay);
  const { codecOf, makerOf, guard } = lay;

  // Where locate() puts what it found; every call fills it before use.
  const spot = { memory: null, offset: 0 };

  function view(type, where, offset = 0) {
    const t = typeArgument(type, 'view');
    if (fits(t, where, offset)) return makerOf(t)(memoryOf(where), offset);
    if (!locate(core, 'view', t, where, offset, spot)) return null;
    const { memory } = spot;
    if (guard !== null && memory[RAW] === true) guard(memory[BUFFER], spot.offset, t.size, false, `view ${t.name}`);
    return makerOf(t)(memory, spot.offset);
  }

  function readAt(t, memory, at) {
    const codec = codecOf(t);
    try {
      return codec.read(memory, at);
    } catch (error) {
      return codec.read(stale(null, memory, error, at, t.size), at);
    }
  }

  function writeAt(t, memory, at, value, where) {
    const codec = codecOf(t);
    try {
      codec.write(memory, at, value, where);
    } catch (error) {
      codec.write(stale(null, memory, error, at, t.size), at, value, where);
    }
  }

  function read(type, where, offset = 0) {
    const t = typeArgument(type, 'read');
    if (fits(t, where, offset)) return readAt(t, memoryOf(where), offset);
    if (!locate(core, 'read', t, where, offset, spot)) return null;
    const { memory } = spot;
    if (guard !== null && memory[RAW] === true) guard(memory[BUFFER], spot.offset, t.size, false, `read ${t.name}`);
    return readAt(t, memory, spot.offset);
  }

  function write(type, where, offset = 0, value) {
    const t = typeArgument(type, 'write');
    if (fits(t, where, offset)) {
      writeAt(t, memoryOf(where), offset, value, `write ${t.name}`);
      return;
    }
    if (!locate(core, 'write', t, where, offset, spot)) {
      throw new TypeError(`write ${t.name}: cannot write at the null address`);
    }
    const { memory } = spot;
    if (guard !== null && memory[RAW] === true) guard(memory[BUFFER], spot.offset, t.size, true, `write ${t.name}`);
    writeAt(t, memory, spot.offset, value, `write ${t.name}`);
  }

  function alloc(type, value) {
    const t = typeArgument(type, 'alloc');
    const memory = allocate(core, t);
    if (value !== undefined) codecOf(t).write(memoryOf(memory), 0, value, `alloc ${t.name}`);
    return memory;
  }

  return {
    cdef, struct, union, array, pointer, bits, aligned, enumType, typeOf,
    view, read, write, alloc,
  };
}

module.exports = { createLayout };

'use strict';
// The layout API over one module object. bytewell/layout runs it on the
// module object that `require('bytewell')` gives; the same types serve
// every module object, while each one gets its own views and codecs, whose
// generated code calls that object's functions.
const {
  struct, union, array, pointer, bits, aligned, enumType, typeOf,
} = require('./types.js');
const { cdef } = require('./cdef/index.js');
const { locate, allocate } = require('./memory.js');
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

function createLayout(core) {
  const lay = { core, codecOf: null, makerOf: null };
  lay.codecOf = createCodecs(lay);
  lay.makerOf = createMakers(lay);
  const { codecOf, makerOf } = lay;

  // Where locate() puts what it found; every call fills it before use.
  const spot = { memory: null, offset: 0 };

  function view(type, where, offset = 0) {
    const t = typeArgument(type, 'view');
    if (fits(t, where, offset)) return makerOf(t)(where, offset);
    if (!locate(core, 'view', t, where, offset, spot)) return null;
    return makerOf(t)(spot.memory, spot.offset);
  }

  function read(type, where, offset = 0) {
    const t = typeArgument(type, 'read');
    if (fits(t, where, offset)) return codecOf(t).read(where, offset);
    if (!locate(core, 'read', t, where, offset, spot)) return null;
    return codecOf(t).read(spot.memory, spot.offset);
  }

  function write(type, where, offset = 0, value) {
    const t = typeArgument(type, 'write');
    const codec = codecOf(t);
    if (fits(t, where, offset)) {
      codec.write(where, offset, value, `write ${t.name}`);
      return;
    }
    if (!locate(core, 'write', t, where, offset, spot)) {
      throw new TypeError(`write ${t.name}: cannot write at the null address`);
    }
    codec.write(spot.memory, spot.offset, value, `write ${t.name}`);
  }

  function alloc(type, value) {
    const t = typeArgument(type, 'alloc');
    const memory = allocate(core, t);
    if (value !== undefined) codecOf(t).write(memory, 0, value, `alloc ${t.name}`);
    return memory;
  }

  return {
    cdef, struct, union, array, pointer, bits, aligned, enumType, typeOf,
    view, read, write, alloc,
  };
}

module.exports = { createLayout };

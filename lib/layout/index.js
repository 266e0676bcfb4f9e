'use strict';
// bytewell/layout: C structs, unions, arrays and pointers, read and written
// in place through views or copied to and from plain objects.
const {
  struct, union, array, pointer, bits, aligned, enumType, typeOf,
} = require('./types.js');
const { cdef } = require('./cdef/index.js');
const { locate, allocate } = require('./memory.js');
const { codecOf } = require('./codec.js');
const { makerOf } = require('./view.js');

// Where locate() puts what it found; every call fills it before use.
const spot = { memory: null, offset: 0 };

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

function view(type, where, offset = 0) {
  const t = typeArgument(type, 'view');
  if (fits(t, where, offset)) return makerOf(t)(where, offset);
  if (!locate('view', t, where, offset, spot)) return null;
  return makerOf(t)(spot.memory, spot.offset);
}

function read(type, where, offset = 0) {
  const t = typeArgument(type, 'read');
  if (fits(t, where, offset)) return codecOf(t).read(where, offset);
  if (!locate('read', t, where, offset, spot)) return null;
  return codecOf(t).read(spot.memory, spot.offset);
}

function write(type, where, offset = 0, value) {
  const t = typeArgument(type, 'write');
  const codec = codecOf(t);
  if (fits(t, where, offset)) {
    codec.write(where, offset, value, `write ${t.name}`);
    return;
  }
  if (!locate('write', t, where, offset, spot)) {
    throw new TypeError(`write ${t.name}: cannot write at the null address`);
  }
  codec.write(spot.memory, spot.offset, value, `write ${t.name}`);
}

function alloc(type, value) {
  const t = typeArgument(type, 'alloc');
  const memory = allocate(t);
  if (value !== undefined) codecOf(t).write(memory, 0, value, `alloc ${t.name}`);
  return memory;
}

module.exports = {
  cdef, struct, union, array, pointer, bits, aligned, enumType, typeOf,
  view, read, write, alloc,
};

// Headers through the system preprocessor (development and build time),
// and packed members (as generated modules build them).
module.exports.include = require('./include.js').include;
module.exports.packed = require('./types.js').packed;

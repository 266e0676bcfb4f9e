'use strict';
// The layout API over one module object. bytewell/layout runs it on the
// module object that `require('bytewell')` gives; the same types serve
// every module object, while each one gets its own views and codecs, whose
// generated code calls that object's functions.
//
// The layout context (access/context.js) holds the module object, the
// guard and decorate options, and the codecs and views made for it.
// `memory` everywhere is a layout DataView (access/memory.js): its BUFFER
// is the Buffer over the same bytes.
const { LayoutTypeError } = require('./model/errors.js');
const { struct, union, array, pointer, enumType, typeOf, typesFor } = require('./model/types.js');
const { cdef } = require('./cdef/index.js');
const { include } = require('./cdef/include.js');
const { locate, allocate, memoryOf, knownMemory, stale, BUFFER, RAW } = require('./access/memory.js');
const { LayoutContext } = require('./access/context.js');
const { createEdges } = require('./edges/index.js');
const { readOptions, applyOptions } = require('./access/read-options.js');
const { bind } = require('./bind/index.js');
const { generated } = require('./bind/generated.js');

// The C type names a context's functions take, each resolved once in the
// context's ABI: (type, operation) => type. The type object passed last,
// which a loop passes again, is taken as it is.
function typeArguments(types) {
  const named = new Map();
  let last = null;
  return function typeArgument(type, operation) {
    if (type === last) return type;
    if (typeof type === 'string') {
      let found = named.get(type);
      if (found === undefined) {
        found = types.typeOf(type, operation);
        named.set(type, found);
      }
      return found;
    }
    const found = types.typeOf(type, operation);
    if (found === type) last = type;
    return found;
  };
}

// The functions that lay out, for a context of another target: the
// context's target unless the call names one.
function targeted(target) {
  const withTarget = (options, operation) => {
    if (options === undefined) return { target };
    if (options === null || typeof options !== 'object')
      throw new LayoutTypeError(`${operation}: options must be an object`);
    return options.target === undefined ? { ...options, target } : options;
  };
  return {
    cdef: (text, options) => cdef(text, withTarget(options, 'cdef')),
    include: (headers, options) => include(headers, withTarget(options, 'include')),
    struct: (fields, options) => struct(fields, withTarget(options, 'struct')),
    union: (fields, options) => union(fields, withTarget(options, 'union')),
    enumType: (values, options) => enumType(values, withTarget(options, 'enumType')),
    array: (element, length, options) => array(element, length, withTarget(options, 'array')),
    pointer: (to, options) => pointer(to, withTarget(options, 'pointer')),
    typeOf: (value, options) => typeOf(value, withTarget(options, 'typeOf')),
  };
}

// The common case, a Buffer seen before and an offset that fit, takes no
// detour: its DataView, or undefined.
function fitting(t, where, offset) {
  const memory = knownMemory(where);
  return memory !== undefined && memory[BUFFER] === where && offset >>> 0 === offset && offset + t.size <= where.length
    ? memory
    : undefined;
}

// The size alloc gives a struct whose last member is a flexible or counted
// array: room for the elements `value` has for it too.
function withTrailing(t, value) {
  const last = t.kind === 'struct' ? t.fields[t.fields.length - 1] : undefined;
  if (
    last === undefined ||
    last.name === null ||
    last.type.kind !== 'array' ||
    last.type.length !== 0 ||
    value === null ||
    typeof value !== 'object' ||
    !Object.hasOwn(value, last.name)
  ) {
    return t;
  }
  const items = value[last.name];
  const n =
    typeof items === 'string'
      ? Buffer.byteLength(items)
      : items !== null && typeof items === 'object' && Number.isSafeInteger(items.length)
        ? items.length
        : 0;
  const end = last.offset + n * last.type.element.size;
  return end <= t.size ? t : { size: Math.ceil(end / t.align) * t.align, align: t.align };
}

function createLayout(core, options = {}) {
  const types = typesFor(options.target, 'createLayout');
  const typeArgument = typeArguments(types);
  const context = new LayoutContext(core, { guard: options.guard || null, decorate: options.decorate || null });
  const { guard } = context;

  // Where locate() puts what it found; every call fills it before use and
  // empties it after, so that it keeps no memory alive.
  const spot = { memory: null, offset: 0 };

  function view(type, where, offset = 0) {
    const t = typeArgument(type, 'view');
    let memory = fitting(t, where, offset);
    let at = offset;
    if (memory === undefined) {
      if (!locate(core, 'view', t, where, offset, spot)) return null;
      memory = spot.memory;
      at = spot.offset;
      spot.memory = null;
    }
    if (guard !== null && memory[RAW] === true) guard(memory[BUFFER], at, t.size, false, `view ${t.name}`);
    return context.makerOf(t)(memory, at);
  }

  function read(type, where, offset = 0, options) {
    const t = typeArgument(type, 'read');
    const chosen = options === undefined ? null : readOptions(options, `read ${t.name}`);
    let memory = fitting(t, where, offset);
    let at = offset;
    if (memory === undefined) {
      if (!locate(core, 'read', t, where, offset, spot)) return null;
      memory = spot.memory;
      at = spot.offset;
      spot.memory = null;
    }
    if (guard !== null && memory[RAW] === true) guard(memory[BUFFER], at, t.size, false, `read ${t.name}`);
    const codec = context.codecOf(t);
    let value;
    try {
      value = codec.read(memory, at);
    } catch (error) {
      value = codec.read(stale(null, memory, error, at, t.size), at);
    }
    return chosen === null ? value : applyOptions(t, value, chosen, `read ${t.name}`);
  }

  function write(type, where, offset = 0, value) {
    const t = typeArgument(type, 'write');
    let memory = fitting(t, where, offset);
    let at = offset;
    if (memory === undefined) {
      if (!locate(core, 'write', t, where, offset, spot)) {
        throw new LayoutTypeError(`write ${t.name}: cannot write at the null address`);
      }
      memory = spot.memory;
      at = spot.offset;
      spot.memory = null;
    }
    const codec = context.codecOf(t);
    const label = codec.label;
    if (guard !== null && memory[RAW] === true) guard(memory[BUFFER], at, t.size, true, label);
    try {
      codec.write(memory, at, value, label);
    } catch (error) {
      codec.write(stale(null, memory, error, at, t.size), at, value, label);
    }
  }

  function alloc(type, value) {
    const t = typeArgument(type, 'alloc');
    const memory = allocate(core, withTrailing(t, value));
    if (value !== undefined) context.codecOf(t).write(memoryOf(memory), 0, value, `alloc ${t.name}`);
    return memory;
  }

  const edges = createEdges(context, typeArgument);
  // A context of another target binds for it unless the call names one.
  const targetOf = (chosen) =>
    options.target === undefined || chosen === null || typeof chosen !== 'object' || chosen.target !== undefined
      ? chosen
      : { ...chosen, target: types.abi.name };
  const made =
    options.target === undefined
      ? {
          cdef,
          struct,
          union,
          array,
          pointer,
          enumType,
          typeOf,
          include,
        }
      : targeted(types.abi.name);
  return {
    cdef: made.cdef,
    struct: made.struct,
    union: made.union,
    array: made.array,
    pointer: made.pointer,
    bits: types.bits,
    aligned: types.aligned,
    enumType: made.enumType,
    typeOf: made.typeOf,
    view,
    read,
    write,
    alloc,
    // Headers through the system preprocessor (development and build
    // time), and packed members (as generated modules build them).
    include: made.include,
    packed: types.packed,
    counted: types.counted,
    ...edges,
    // C functions of headers, called through the koffi module handed in.
    bind: Object.assign(
      (headers, options = {}) => bind(headers, targetOf(options), { view, addressOf: edges.addressOf }),
      {
        // What a module that bytewell-cdef --library wrote calls as it loads.
        generated: (contents) => generated(contents, { view, addressOf: edges.addressOf, typeOf: made.typeOf }),
      },
    ),
  };
}

module.exports = { createLayout };

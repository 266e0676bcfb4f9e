'use strict';
// The facts a type's users read, derived once when first read
// (type.js keeps them in a private field and gives each a getter):
//   access          for an integer, float, bool or enum: how one value is
//                   read and written (below); null otherwise;
//   leaves          for a struct or union: its fields as its users see
//                   them, anonymous members' fields flattened into it;
//                   an empty array otherwise;
//   holdsAddresses  whether a value of it holds an address (a pointer, a
//                   C string, an object slot), at any depth;
//   elements        how an array of it is represented: 'text' (plain
//                   char: a string), 'typed' (a typed array of
//                   access.TypedArray where the offset is aligned) or
//                   'views'.
// The facts touch no memory.
const os = require('node:os');

const NATIVE_LITTLE = os.endianness() === 'LE';
const NO_LEAVES = Object.freeze([]);

const TYPED_ARRAYS = {
  i1: Int8Array,
  u1: Uint8Array,
  i2: Int16Array,
  u2: Uint16Array,
  i4: Int32Array,
  u4: Uint32Array,
  i8: BigInt64Array,
  u8: BigUint64Array,
  f4: Float32Array,
  f8: Float64Array,
};

// The source of a test that holds exactly for the Numbers a value of the
// type takes without further checks, for x an identifier; null where the
// slow path always decides. The typeof test comes first: bitwise operators
// throw on a BigInt.
const FAST_TESTS = {
  i1: (x) => `typeof ${x} === 'number' && (${x} << 24 >> 24) === ${x}`,
  u1: (x) => `typeof ${x} === 'number' && (${x} & 255) === ${x}`,
  i2: (x) => `typeof ${x} === 'number' && (${x} << 16 >> 16) === ${x}`,
  u2: (x) => `typeof ${x} === 'number' && (${x} & 65535) === ${x}`,
  i4: (x) => `typeof ${x} === 'number' && (${x} | 0) === ${x}`,
  u4: (x) => `typeof ${x} === 'number' && (${x} >>> 0) === ${x}`,
  f4: (x) => `typeof ${x} === 'number'`,
  f8: (x) => `typeof ${x} === 'number'`,
};

// The access recipe of a number type (an enum's is its base's):
//   get, set      DataView method names (set null for 64-bit integers,
//                 which are written as two halves);
//   endian        the byte order declared: 'le', 'be' or 'native';
//   little        whether the bytes are little-endian;
//   native        whether that is the machine's byte order;
//   TypedArray    the typed array of its elements, in the machine's byte
//                 order only (else null);
//   key           'i4', 'u8', 'f8', 'b1' …;
//   fastTest(x)   as above;
//   min, upper    the range of Numbers, upper exclusive (integers);
//   bigMin, bigMax  the range as BigInts (integers).
function accessOf(type) {
  const base = type.kind === 'enum' ? type.base : type;
  if (base === undefined) return null;
  const endian = base.endian === 'le' || base.endian === 'be' ? base.endian : 'native';
  const little = endian === 'le' ? true : endian === 'be' ? false : NATIVE_LITTLE;
  const native = little === NATIVE_LITTLE;
  if (base.kind === 'bool') {
    const bits = `Uint${base.size * 8}`;
    return Object.freeze({
      kind: 'bool',
      key: `b${base.size}`,
      get: base.size === 8 ? 'getBigUint64' : `get${bits}`,
      set: base.size === 8 ? null : `set${bits}`,
      endian,
      little,
      native,
      TypedArray: null,
      fastTest: null,
    });
  }
  if (base.kind === 'float') {
    const bits = base.size === 4 ? 'Float32' : base.size === 8 ? 'Float64' : null;
    if (bits === null) return null;
    const key = `f${base.size}`;
    return Object.freeze({
      kind: 'float',
      key,
      get: `get${bits}`,
      set: `set${bits}`,
      endian,
      little,
      native,
      TypedArray: native ? TYPED_ARRAYS[key] : null,
      fastTest: FAST_TESTS[key],
    });
  }
  if (base.kind !== 'int') return null;
  const key = `${base.signed ? 'i' : 'u'}${base.size}`;
  const bits = base.size * 8;
  const sign = base.signed ? 'Int' : 'Uint';
  let get;
  let set = null;
  if (base.size === 8) get = `getBig${sign}64`;
  else if (base.size === 1 || base.size === 2 || base.size === 4) {
    get = `get${sign}${bits}`;
    set = `set${sign}${bits}`;
  } else return null;
  return Object.freeze({
    kind: 'int',
    key,
    get,
    set,
    endian,
    little,
    native,
    TypedArray: native ? TYPED_ARRAYS[key] : null,
    fastTest: FAST_TESTS[key] || null,
    min: base.signed ? -(2 ** (bits - 1)) : 0,
    upper: 2 ** (base.signed ? bits - 1 : bits),
    bigMin: base.signed ? -(1n << BigInt(bits - 1)) : 0n,
    bigMax: base.signed ? (1n << BigInt(bits - 1)) - 1n : (1n << BigInt(bits)) - 1n,
  });
}

// The fields of an aggregate as its users see them, each with its offset
// from the aggregate's start and, for bitfields, where the struct that
// declares it starts. `shared` marks fields that share their bytes with
// others (in a union).
function leavesOf(type, base = 0, out = [], shared = type.kind === 'union') {
  for (const field of type.fields) {
    if (field.name === null) {
      leavesOf(field.type, base + field.offset, out, shared || field.type.kind === 'union');
    } else {
      out.push(
        Object.freeze({
          name: field.name,
          type: field.type,
          offset: base + field.offset,
          bitfield: field.bitWidth === undefined ? null : field,
          start: base,
          shared,
          // A counted array: where its count member is, from the same base.
          count:
            field.count === undefined
              ? null
              : Object.freeze({ offset: base + field.count.offset, type: field.count.type }),
        }),
      );
    }
  }
  return out;
}

function holdsAddresses(type) {
  switch (type.kind) {
    case 'pointer':
    case 'string':
    case 'object':
      return true;
    case 'array':
      return type.element.holdsAddresses;
    case 'struct':
    case 'union':
      for (const field of type.fields) if (field.type.holdsAddresses) return true;
      return false;
    default:
      return false;
  }
}

function elementsOf(type, access) {
  if (type.kind === 'int' && type.name === 'char') return 'text';
  return access !== null && access.TypedArray !== null ? 'typed' : 'views';
}

// The facts of every type that is no number and no aggregate, by whether
// it holds addresses: one object serves them all.
const PLAIN_FACTS = [false, true].map((holds) =>
  Object.freeze({ access: null, leaves: NO_LEAVES, holdsAddresses: holds, elements: 'views' }),
);

function factsOf(type) {
  const { kind } = type;
  if (kind === 'struct' || kind === 'union') {
    // An aggregate's leaves are derived when first read (leavesFor): most
    // of a header's thousands of structs are never viewed.
    return { access: null, leaves: null, holdsAddresses: holdsAddresses(type), elements: 'views' };
  }
  if (kind === 'int' || kind === 'float' || kind === 'bool' || kind === 'enum') {
    const access = accessOf(type);
    return { access, leaves: NO_LEAVES, holdsAddresses: false, elements: elementsOf(type, access) };
  }
  return PLAIN_FACTS[holdsAddresses(type) ? 1 : 0];
}

function leavesFor(type) {
  return Object.freeze(leavesOf(type));
}

module.exports = { factsOf, leavesFor, NATIVE_LITTLE };

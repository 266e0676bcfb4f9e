'use strict';
// The type constructors: struct, union, array, pointer, bits, aligned,
// enumType, and typeOf for C type names.
const { Type, checkIdentifier, HIDDEN } = require('./type.js');
const { primitive, primitives, voidType } = require('./primitives.js');
const { layout } = require('./compute.js');
const { withCount } = require('./counted.js');

const BITFIELD_RULES = ['sysv', 'arm64', 'ms'];
function platformBitfields() {
  if (process.platform === 'win32') return 'ms';
  return process.arch === 'arm64' ? 'arm64' : 'sysv';
}
const DEFAULT_BITFIELDS = platformBitfields();
const MEMBER = Symbol('layout member');
// How an aggregate was built: its members and options, for the generator.
const RECIPE = Symbol('layout recipe');
const INTEGER_KINDS = new Set(['int', 'bool', 'enum']);

function isType(value) {
  return value instanceof Type;
}

// A C type name: a primitive spelling followed by '*'s and '[n]'s.
const TYPE_NAME = /^\s*(?:const\s+)?([A-Za-z_][A-Za-z0-9_ ]*?)\s*((?:\*\s*)*)((?:\[\s*\d+\s*\]\s*)*)$/;

function typeOf(value, operation = 'typeOf') {
  if (isType(value)) return value;
  if (typeof value !== 'string') {
    throw new TypeError(`${operation}: expected a type or a C type name`);
  }
  // A primitive's own spelling ('int', 'unsigned long') needs no parsing.
  const known = primitives.get(value);
  if (known !== undefined) return known;
  const match = TYPE_NAME.exec(value);
  let type = match && primitive(match[1]);
  if (!type) throw new TypeError(`${operation}: unknown type '${value}'`);
  for (let stars = match[2].replace(/\s/g, '').length; stars > 0; stars--) type = pointer(type);
  const dims = [...match[3].matchAll(/\d+/g)].map(Number);
  for (let i = dims.length - 1; i >= 0; i--) type = array(type, dims[i]);
  return type;
}

const DIMS = Symbol('array dimensions');
// The fields of every type that has none: one frozen array serves them all.
const NO_FIELDS = Object.freeze([]);

function array(element, length) {
  const type = typeOf(element, 'array');
  if (!Number.isSafeInteger(length) || length < 0) {
    throw new RangeError(`array ${type.name}: length must be an integer of 0 or more`);
  }
  if (type.kind === 'void') throw new TypeError('array: an element cannot be void');
  if (type.kind === 'array' && type.length === 0) {
    throw new TypeError(`array ${type.name}: an element cannot be a flexible array`);
  }
  const inner = type.kind === 'array' ? type[DIMS] : { base: type.name, dims: '' };
  const dims = `[${length || ''}]${inner.dims}`;
  return new Type({
    kind: 'array', name: `${inner.base}${dims}`, size: type.size * length, align: type.align,
    element: type, length, fields: NO_FIELDS, [DIMS]: { base: inner.base, dims },
  });
}

const pointerSize = primitive('uintptr_t');

// pointer(type), pointer('int'), or pointer(() => type) for a type defined
// later (a struct that points at itself). char* is the 'string' kind.
function pointer(target) {
  if (typeof target === 'function') return lazyPointer(() => typeOf(target(), 'pointer'));
  const type = typeOf(target, 'pointer');
  return new Type({
    kind: type === primitive('char') ? 'string' : 'pointer',
    name: `${type.name}*`,
    size: pointerSize.size, align: pointerSize.align, target: type, fields: NO_FIELDS,
  });
}

// A pointer whose target is looked up on first use; cdef gives the name
// ('struct node*') of a tag it has not seen defined yet. Every lazy
// pointer has the same getters, so that V8 gives them all one shape.
function lazyPointer(lookup, name) {
  return new Type({
    kind: 'pointer', size: pointerSize.size, align: pointerSize.align, fields: NO_FIELDS,
  }, LAZY_GETTERS, { lookup, resolved: undefined, name });
}

const LAZY_GETTERS = {
  target() {
    const lazy = this[HIDDEN];
    return lazy.resolved || (lazy.resolved = lazy.lookup());
  },
  name() {
    const lazy = this[HIDDEN];
    return lazy.name === undefined ? `${this.target.name}*` : lazy.name;
  },
};

function checkPowerOfTwo(value, what) {
  if (!Number.isInteger(value) || value < 1 || value > 2 ** 28 || (value & (value - 1)) !== 0) {
    throw new RangeError(`${what}: alignment must be a power of two`);
  }
  return value;
}

function marker(properties) {
  return Object.freeze({ [MEMBER]: true, ...properties });
}

function bits(type, width) {
  const base = typeOf(type, 'bits');
  if (!INTEGER_KINDS.has(base.kind) || base.endian === 'le' || base.endian === 'be') {
    throw new TypeError(`bits: a bitfield's type must be a native integer, bool or enum, not ${base.name}`);
  }
  const max = base.kind === 'bool' ? 1 : base.size * 8;
  if (!Number.isInteger(width) || width < 0 || width > max) {
    throw new RangeError(`bits ${base.name}: width must be an integer from 0 to ${max}`);
  }
  return marker({ type: base, bitWidth: width });
}

// A member aligned to at least n bytes, as with __attribute__((aligned(n))).
function aligned(type, n) {
  checkPowerOfTwo(n, 'aligned');
  if (type && type[MEMBER]) return marker({ ...type, align: Math.max(type.align || 1, n) });
  return marker({ type: typeOf(type, 'aligned'), align: n });
}

// Internal member forms cdef also produces: packed members.
function member(type, properties) {
  return marker({ type, ...properties });
}

// A member with no padding before it, as with __attribute__((packed)) on
// a field.
function packed(type) {
  if (type && type[MEMBER]) return marker({ ...type, packed: true });
  return marker({ type: typeOf(type, 'packed'), packed: true });
}

function checkOptions(options, operation) {
  if (options === undefined) return {};
  if (options === null || typeof options !== 'object') {
    throw new TypeError(`${operation}: options must be an object`);
  }
  const { name, pack, packed, align, bitfields = DEFAULT_BITFIELDS } = options;
  if (name !== undefined) checkIdentifier(name, `${operation} name`);
  if (pack !== undefined) checkPowerOfTwo(pack, `${operation} pack`);
  if (align !== undefined) checkPowerOfTwo(align, `${operation} align`);
  if (!BITFIELD_RULES.includes(bitfields)) {
    throw new TypeError(`${operation}: bitfields must be 'sysv', 'arm64' or 'ms'`);
  }
  return { name, pack, packed: Boolean(packed), align, bitfields };
}

// Members from { name: typeOrMember } or, for anonymous members and unnamed
// bitfields, from [[name or null, typeOrMember], ...].
function membersOf(fields, label, kind) {
  if (fields === null || typeof fields !== 'object') {
    throw new TypeError(`${label}: fields must be an object`);
  }
  const entries = Array.isArray(fields) ? fields : Object.entries(fields);
  const seen = new Set();
  return entries.map(([name, value], index) => {
    const where = () => `${label}.${name === null ? `<member ${index}>` : name}`;
    if (name !== null) {
      checkIdentifier(name, `${label} field`);
      if (seen.has(name)) throw new TypeError(`${where()}: duplicate field name`);
      seen.add(name);
    }
    const found = value && value[MEMBER] ? Object.assign({ name }, value)
      : { name, type: value instanceof Type ? value : typeOf(value, where()) };
    const { type } = found;
    if (type.kind === 'void') throw new TypeError(`${where()}: a field cannot be void`);
    if (found.bitWidth === undefined && type.flexible && kind === 'struct') {
      // gcc accepts a struct ending in a flexible array only as the last member.
      if (index !== entries.length - 1) throw new TypeError(`${where()}: a struct with a flexible array must come last`);
    }
    if (type.kind === 'array' && type.length === 0 && !type.zeroLength && index !== entries.length - 1) {
      throw new TypeError(`${where()}: a flexible array must be the last field`);
    }
    if (found.bitWidth === 0 && name !== null) {
      throw new TypeError(`${where()}: a zero-width bitfield cannot have a name`);
    }
    if (name === null && found.bitWidth === undefined && type.kind !== 'struct' && type.kind !== 'union') {
      throw new TypeError(`${where()}: only a struct, a union or a bitfield can be unnamed`);
    }
    return found;
  });
}

// Every name an aggregate gives its users, through anonymous members too.
function checkNames(fields, where, seen = new Set()) {
  for (const field of fields) {
    if (field.name === null) {
      checkNames(field.type.fields, where, seen);
    } else if (seen.has(field.name)) {
      throw new TypeError(`${where}.${field.name}: duplicate field name`);
    } else {
      seen.add(field.name);
    }
  }
}

function aggregate(kind, fields, options) {
  const checked = checkOptions(options, kind);
  const name = checked.name === undefined ? `${kind} <anonymous>` : `${kind} ${checked.name}`;
  const members = membersOf(fields, name, kind);
  const result = layout(kind, members, checked);
  const frozen = result.fields.map((field) => Object.freeze(withCount(field, result.fields, name)));
  checkNames(frozen, name);
  return new Type({
    kind, name, size: result.size, align: result.align, fields: Object.freeze(frozen),
    flexible: result.flexible, anonymous: checked.name === undefined,
    [RECIPE]: Object.freeze({ members: Object.freeze(members), options: Object.freeze(checked) }),
  });
}

function struct(fields, options) {
  return aggregate('struct', fields, options);
}

function union(fields, options) {
  return aggregate('union', fields, options);
}

const INT = primitive('int');
const UINT = primitive('unsigned int');
const LONGLONG = primitive('long long');
const ULONGLONG = primitive('unsigned long long');

// The type gcc gives an enum: unsigned int when no value is negative, int
// otherwise, and a 64-bit integer when 32 bits do not hold the values.
function enumBase(values) {
  const big = values.map(BigInt);
  const min = big.reduce((a, b) => (b < a ? b : a), 0n);
  const max = big.reduce((a, b) => (b > a ? b : a), 0n);
  if (min < 0n) return min >= -(2n ** 31n) && max < 2n ** 31n ? INT : LONGLONG;
  return max < 2n ** 32n ? UINT : ULONGLONG;
}

// Values are Numbers, or BigInts beyond 2^53.
function enumType(values, options = {}) {
  if (values === null || typeof values !== 'object') {
    throw new TypeError('enumType: values must be an object');
  }
  if (options === null || typeof options !== 'object') {
    throw new TypeError('enumType: options must be an object');
  }
  const name = options.name === undefined ? 'enum <anonymous>' : `enum ${checkIdentifier(options.name, 'enumType name')}`;
  const constants = {};
  for (const [key, value] of Object.entries(values)) {
    checkIdentifier(key, `${name} constant`);
    const big = typeof value === 'bigint' && !Number.isSafeInteger(Number(value)) &&
      value >= -(2n ** 63n) && value < 2n ** 64n;
    if (!Number.isSafeInteger(value) && !big) {
      throw new TypeError(`${name}.${key}: expected a safe integer, or a BigInt beyond 2^53 that 64 bits hold`);
    }
    Object.defineProperty(constants, key, { value, enumerable: true });
  }
  const base = options.base === undefined ? enumBase(Object.values(constants)) : typeOf(options.base, name);
  if (base.kind !== 'int') throw new TypeError(`${name}: the base type must be an integer type`);
  return new Type({
    kind: 'enum', name, size: base.size, align: base.align, base, signed: base.signed,
    endian: base.endian, values: Object.freeze(constants), fields: Object.freeze([]),
  });
}

module.exports = {
  struct, union, array, pointer, lazyPointer, bits, aligned, packed, enumType, typeOf, isType, member,
  voidType, DEFAULT_BITFIELDS, BITFIELD_RULES, MEMBER, RECIPE,
};

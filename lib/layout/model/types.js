'use strict';
// The type constructors: struct, union, array, pointer, bits, aligned,
// packed, enumType, counted, and typeOf for C type names. Each ABI record
// gets its own set (typesFor), whose strings name that ABI's primitives
// and whose aggregates are laid out by its rules; the host's set is this
// module's own exports.
const { LayoutRangeError, LayoutTypeError } = require('./errors.js');
const { Type, checkIdentifier, HIDDEN } = require('./type.js');
const { primitivesOf } = require('./primitives.js');
const { layout } = require('./compute.js');
const { withCount } = require('./counted.js');
const { hostAbi, abiOf } = require('./host.js');

const BITFIELD_RULES = ['sysv', 'arm64', 'ms'];
const DEFAULT_BITFIELDS = hostAbi().bitfields;
const MEMBER = Symbol('layout member');
// How an aggregate was built: its members and options, for the generator.
const RECIPE = Symbol('layout recipe');
const INTEGER_KINDS = new Set(['int', 'bool', 'enum']);
const DIMS = Symbol('array dimensions');
// The fields of every type that has none: one frozen array serves them all.
const NO_FIELDS = Object.freeze([]);

// A C type name: a primitive spelling followed by '*'s and '[n]'s.
const TYPE_NAME = /^\s*(?:const\s+)?([A-Za-z_$][\w$]*(?: +[\w$]+)*)\s*((?:\*\s*)*)((?:\[\s*\d+\s*\]\s*)*)$/;

function isType(value) {
  return value instanceof Type;
}

function checkPowerOfTwo(value, what) {
  if (!Number.isInteger(value) || value < 1 || value > 2 ** 28 || (value & (value - 1)) !== 0) {
    throw new LayoutRangeError(`${what}: alignment must be a power of two`);
  }
  return value;
}

// How an error names member `index` of the aggregate `label`.
function where(label, name, index) {
  return `${label}.${name === null ? `<member ${index}>` : name}`;
}

function marker(properties) {
  const made = { ...properties };
  made[MEMBER] = true;
  return Object.freeze(made);
}

// The options object of a constructor, or {}: its `target` names the ABI.
function optionsOf(options, operation) {
  if (options === undefined) return {};
  if (options === null || typeof options !== 'object') {
    throw new LayoutTypeError(`${operation}: options must be an object`);
  }
  return options;
}

// Every name an aggregate gives its users, through anonymous members too.
function checkNames(fields, where, seen = new Set()) {
  for (const field of fields) {
    if (field.name === null) {
      checkNames(field.type.fields, where, seen);
    } else if (seen.has(field.name)) {
      throw new LayoutTypeError(`${where}.${field.name}: duplicate field name`);
    } else {
      seen.add(field.name);
    }
  }
}

// The type gcc gives an enum: unsigned int when no value is negative, int
// otherwise, and a 64-bit integer when 32 bits do not hold the values.
function enumBase(values, { primitive }) {
  const [INT, UINT, LONGLONG, ULONGLONG] = ['int', 'unsigned int', 'long long', 'unsigned long long'].map(primitive);
  const big = values.map(BigInt);
  const min = big.reduce((a, b) => (b < a ? b : a), 0n);
  const max = big.reduce((a, b) => (b > a ? b : a), 0n);
  if (min < 0n) return min >= -(2n ** 31n) && max < 2n ** 31n ? INT : LONGLONG;
  return max < 2n ** 32n ? UINT : ULONGLONG;
}

const LAZY_GETTERS = {
  target() {
    const lazy = this[HIDDEN];
    if (lazy.resolved === undefined) lazy.resolved = lazy.lookup();
    return lazy.resolved;
  },
  name() {
    const lazy = this[HIDDEN];
    return lazy.name === undefined ? `${this.target.name}*` : lazy.name;
  },
};

// abi record -> its constructors
const sets = new WeakMap();

function makeTypes(abi) {
  const table = primitivesOf(abi);
  const { primitive, primitives, voidType } = table;
  const pointerSize = primitive('uintptr_t');
  const char = primitive('char');
  // The platform's typedefs of handles (HANDLE, void* on Windows), made on
  // first use.
  const handles = new Map(table.handles.map((name) => [name, null]));

  // A primitive or a handle typedef by name, or undefined.
  function named(name) {
    const found = primitive(name);
    if (found !== undefined || !handles.has(name)) return found;
    let handle = handles.get(name);
    if (handle === null) {
      handle = pointer(voidType);
      handles.set(name, handle);
    }
    return handle;
  }

  // A type of another ABI as this one's: a primitive by its name, an array
  // or a pointer of one as the same of this ABI's; a struct, union or enum
  // laid out for another target is refused.
  function own(type, where) {
    if (type.abi === abi) return type;
    let same;
    if (type.kind === 'array') {
      const made = array(own(type.element, where), type.length);
      same =
        type.countedBy !== undefined || type.zeroLength !== undefined
          ? Type.derive(made, { countedBy: type.countedBy, zeroLength: type.zeroLength, name: type.name })
          : made;
    } else if (type.kind === 'pointer' || type.kind === 'string') {
      same = pointer(own(type.target, where));
    } else if (type.kind !== 'struct' && type.kind !== 'union' && type.kind !== 'enum') {
      same = primitives.get(type.name);
    }
    if (same === undefined) {
      throw new LayoutTypeError(`${where}: ${type.name} is laid out for ${type.abi.name}, not ${abi.name}`);
    }
    return same;
  }

  function typeOf(value, operation = 'typeOf') {
    if (isType(value)) return value;
    if (typeof value !== 'string') {
      throw new LayoutTypeError(`${operation}: expected a type or a C type name`);
    }
    // A primitive's own spelling ('int', 'unsigned long') needs no parsing.
    const known = primitives.get(value);
    if (known !== undefined) return known;
    const match = TYPE_NAME.exec(value);
    let type = match && named(match[1]);
    if (!type) throw new LayoutTypeError(`${operation}: unknown type '${value}'`);
    for (let stars = match[2].replace(/\s/g, '').length; stars > 0; stars--) type = pointer(type);
    const dims = [...match[3].matchAll(/\d+/g)].map(Number);
    for (let i = dims.length - 1; i >= 0; i--) type = array(type, dims[i]);
    return type;
  }

  function array(element, length) {
    const type = typeOf(element, 'array');
    if (!Number.isSafeInteger(length) || length < 0) {
      throw new LayoutRangeError(`array ${type.name}: length must be an integer of 0 or more`);
    }
    if (type.kind === 'void') throw new LayoutTypeError('array: an element cannot be void');
    if (type.kind === 'array' && type.length === 0) {
      throw new LayoutTypeError(`array ${type.name}: an element cannot be a flexible array`);
    }
    const nested = type.kind === 'array';
    const base = nested ? type[DIMS].base : type.name;
    const dims = nested ? `[${length || ''}]${type[DIMS].dims}` : length === 0 ? '[]' : `[${length}]`;
    const made = Type.blank(type.abi);
    made.kind = 'array';
    made.name = `${base}${dims}`;
    made.size = type.size * length;
    made.align = type.align;
    made.element = type;
    made.length = length;
    made.fields = NO_FIELDS;
    made[DIMS] = { base, dims };
    return Object.freeze(made);
  }

  // pointer(type), pointer('int'), or pointer(() => type) for a type defined
  // later (a struct that points at itself). char* is the 'string' kind.
  // The pointer is of the ABI its target is laid out for.
  function pointer(target) {
    if (typeof target === 'function') return lazyPointer(() => typeOf(target(), 'pointer'));
    const type = typeOf(target, 'pointer');
    if (type.abi !== abi) return typesFor(type.abi).pointer(type);
    const made = Type.blank(abi);
    made.kind = type === char ? 'string' : 'pointer';
    made.name = `${type.name}*`;
    made.size = pointerSize.size;
    made.align = pointerSize.align;
    made.target = type;
    made.fields = NO_FIELDS;
    return Object.freeze(made);
  }

  // A pointer whose target is looked up on first use; cdef gives the name
  // ('struct node*') of a tag it has not seen defined yet. Every lazy
  // pointer has the same getters, so that V8 gives them all one shape.
  function lazyPointer(lookup, name) {
    return new Type(
      {
        kind: 'pointer',
        size: pointerSize.size,
        align: pointerSize.align,
        fields: NO_FIELDS,
      },
      LAZY_GETTERS,
      { lookup, resolved: undefined, name },
      abi,
    );
  }

  function bits(type, width) {
    const base = typeOf(type, 'bits');
    if (!INTEGER_KINDS.has(base.kind) || base.endian === 'le' || base.endian === 'be') {
      throw new LayoutTypeError(`bits: a bitfield's type must be a native integer, bool or enum, not ${base.name}`);
    }
    const max = base.kind === 'bool' ? 1 : base.size * 8;
    if (!Number.isInteger(width) || width < 0 || width > max) {
      throw new LayoutRangeError(`bits ${base.name}: width must be an integer from 0 to ${max}`);
    }
    const made = { type: base, bitWidth: width };
    made[MEMBER] = true;
    return Object.freeze(made);
  }

  // A member aligned to at least n bytes, as with __attribute__((aligned(n))).
  function aligned(type, n) {
    checkPowerOfTwo(n, 'aligned');
    if (type?.[MEMBER]) return marker({ ...type, align: Math.max(type.align || 1, n) });
    return marker({ type: typeOf(type, 'aligned'), align: n });
  }

  // Internal member forms cdef also produces: packed members.
  function member(type, properties) {
    return marker({ type, ...properties });
  }

  // A member with no padding before it, as with __attribute__((packed)) on
  // a field.
  function packed(type) {
    if (type?.[MEMBER]) return marker({ ...type, packed: true });
    return marker({ type: typeOf(type, 'packed'), packed: true });
  }

  function checkOptions(options, operation) {
    if (options === undefined) return {};
    const { name, pack, packed: isPacked, align, bitfields = abi.bitfields } = options;
    if (name !== undefined) checkIdentifier(name, `${operation} name`);
    if (pack !== undefined) checkPowerOfTwo(pack, `${operation} pack`);
    if (align !== undefined) checkPowerOfTwo(align, `${operation} align`);
    if (!BITFIELD_RULES.includes(bitfields)) {
      throw new LayoutTypeError(`${operation}: bitfields must be 'sysv', 'arm64' or 'ms'`);
    }
    return { name, pack, packed: Boolean(isPacked), align, bitfields };
  }

  // Members from { name: typeOrMember } or, for anonymous members and unnamed
  // bitfields, from [[name or null, typeOrMember], ...].
  function membersOf(fields, label, kind) {
    if (fields === null || typeof fields !== 'object') {
      throw new LayoutTypeError(`${label}: fields must be an object`);
    }
    const entries = Array.isArray(fields) ? fields : Object.entries(fields);
    const seen = new Set();
    const count = entries.length;
    const members = new Array(count);
    for (let index = 0; index < count; index++) {
      const [name, value] = entries[index];
      if (name !== null) {
        checkIdentifier(name, `${label} field`);
        if (seen.has(name)) throw new LayoutTypeError(`${where(label, name, index)}: duplicate field name`);
        seen.add(name);
      }
      const found = value?.[MEMBER]
        ? Object.assign({ name }, value)
        : { name, type: value instanceof Type ? value : typeOf(value, where(label, name, index)) };
      checkMember(found, index, count, label, kind);
      members[index] = found;
    }
    return members;
  }

  // The member records cdef's parser made: { name, type } or a member
  // marker's properties with the name; their names are identifiers, none
  // repeated at this level.
  function recordsOf(records, label, kind) {
    const count = records.length;
    for (let index = 0; index < count; index++) checkMember(records[index], index, count, label, kind);
    return records;
  }

  function checkMember(found, index, count, label, kind) {
    const { name } = found;
    if (found.type.abi !== abi) found.type = own(found.type, where(label, name, index));
    const { type } = found;
    const { kind: typeKind } = type;
    if (typeKind === 'void') throw new LayoutTypeError(`${where(label, name, index)}: a field cannot be void`);
    if (typeKind === 'array' || typeKind === 'struct' || typeKind === 'union') {
      if (found.bitWidth === undefined && type.flexible && kind === 'struct') {
        // gcc accepts a struct ending in a flexible array only as the last member.
        if (index !== count - 1)
          throw new LayoutTypeError(`${where(label, name, index)}: a struct with a flexible array must come last`);
      }
      if (typeKind === 'array' && type.length === 0 && !type.zeroLength && index !== count - 1) {
        throw new LayoutTypeError(`${where(label, name, index)}: a flexible array must be the last field`);
      }
    }
    if (found.bitWidth === 0 && name !== null) {
      throw new LayoutTypeError(`${where(label, name, index)}: a zero-width bitfield cannot have a name`);
    }
    if (name === null && found.bitWidth === undefined && typeKind !== 'struct' && typeKind !== 'union') {
      throw new LayoutTypeError(`${where(label, name, index)}: only a struct, a union or a bitfield can be unnamed`);
    }
  }

  function aggregate(kind, fields, options) {
    return build(kind, membersOf, fields, checkOptions(options, kind), false);
  }

  // `trusted`: the members are cdef's records.
  function build(kind, membersOf, fields, checked, trusted) {
    const name = checked.name === undefined ? `${kind} <anonymous>` : `${kind} ${checked.name}`;
    const members = membersOf(fields, name, kind);
    const result = layout(kind, members, checked, abi);
    const placed = result.fields;
    const frozen = new Array(placed.length);
    let anonymous = false;
    for (let i = 0; i < placed.length; i++) {
      const field = placed[i];
      if (field.name === null) anonymous = true;
      frozen[i] = Object.freeze(withCount(field, placed, name));
    }
    // Trusted names repeat only through anonymous members.
    if (!trusted || anonymous) checkNames(frozen, name);
    const made = Type.blank(abi);
    made.kind = kind;
    made.name = name;
    made.size = result.size;
    made.align = result.align;
    made.fields = Object.freeze(frozen);
    made.flexible = result.flexible;
    made.anonymous = checked.name === undefined;
    made[RECIPE] = Object.freeze({
      members: Object.freeze(trusted ? recipeOf(members, frozen) : members),
      options: Object.freeze(checked),
    });
    return Object.freeze(made);
  }

  // The members of a recipe from cdef's records: one neither packed nor
  // aligned is its field record, which says the same (its name, type and
  // width); the fields follow the members, less the unnamed bitfields.
  function recipeOf(members, fields) {
    const recipe = new Array(members.length);
    let same = members.length === fields.length;
    for (let i = 0, j = 0; i < members.length; i++) {
      const member = members[i];
      if (member.bitWidth !== undefined && member.name === null) {
        recipe[i] = member;
      } else {
        recipe[i] = member.packed || member.align ? member : fields[j];
        j++;
      }
      if (recipe[i] !== fields[i]) same = false;
    }
    // Where every member is its field, the fields are the recipe.
    return same ? fields : recipe;
  }

  // A struct or union of member records cdef's parser has read (above),
  // with options { name, pack, packed, align } whose
  // values it has checked.
  function parsed(kind, fields, options) {
    const checked = {
      name: options.name,
      pack: options.pack,
      packed: Boolean(options.packed),
      align: options.align,
      bitfields: options.bitfields === undefined ? abi.bitfields : options.bitfields,
    };
    return build(kind, recordsOf, fields, checked, true);
  }

  const struct = (fields, options) => aggregate('struct', fields, options);
  const union = (fields, options) => aggregate('union', fields, options);

  // Values are Numbers, or BigInts beyond 2^53.
  function enumType(values, options = {}) {
    if (values === null || typeof values !== 'object') {
      throw new LayoutTypeError('enumType: values must be an object');
    }
    if (options === null || typeof options !== 'object') {
      throw new LayoutTypeError('enumType: options must be an object');
    }
    const name =
      options.name === undefined ? 'enum <anonymous>' : `enum ${checkIdentifier(options.name, 'enumType name')}`;
    const constants = Object.create(null);
    for (const [key, value] of Object.entries(values)) {
      checkIdentifier(key, `${name} constant`);
      const big =
        typeof value === 'bigint' && !Number.isSafeInteger(Number(value)) && value >= -(2n ** 63n) && value < 2n ** 64n;
      if (!Number.isSafeInteger(value) && !big) {
        throw new LayoutTypeError(`${name}.${key}: expected a safe integer, or a BigInt beyond 2^53 that 64 bits hold`);
      }
      Object.defineProperty(constants, key, { value, enumerable: true });
    }
    const base =
      options.base === undefined ? enumBase(Object.values(constants), table) : own(typeOf(options.base, name), name);
    if (base.kind !== 'int') throw new LayoutTypeError(`${name}: the base type must be an integer type`);
    return new Type(
      {
        kind: 'enum',
        name,
        size: base.size,
        align: base.align,
        base,
        signed: base.signed,
        endian: base.endian,
        values: Object.freeze(constants),
        fields: Object.freeze([]),
      },
      undefined,
      undefined,
      abi,
    );
  }

  // counted(type, 'field'): a trailing array member whose length is another
  // integer member of the same struct, read when the member is reached.
  function counted(element, field) {
    const type = typeOf(element, 'counted');
    checkIdentifier(field, 'counted field');
    return Type.derive(array(type, 0), { name: `${type.name}[${field}]`, countedBy: field });
  }

  return Object.freeze({
    abi,
    struct,
    union,
    array,
    pointer,
    lazyPointer,
    bits,
    aligned,
    packed,
    member,
    enumType,
    counted,
    parsed,
    typeOf,
    primitive: named,
    fromSpecifiers: table.fromSpecifiers,
    voidType,
  });
}

// The constructors of an ABI: a record, or a target name (host.js).
function typesFor(target, operation = 'layout') {
  const abi = abiOf(target, operation);
  let found = sets.get(abi);
  if (found === undefined) {
    found = makeTypes(abi);
    sets.set(abi, found);
  }
  return found;
}

// The set of a constructor call's options: its target's, or the host's.
function typesOf(options, operation) {
  const target = optionsOf(options, operation).target;
  return target === undefined ? host : typesFor(target, operation);
}

const host = typesFor(undefined);

// The host's constructors, each also taking { target } among its options.
function struct(fields, options) {
  return typesOf(options, 'struct').struct(fields, options);
}
function union(fields, options) {
  return typesOf(options, 'union').union(fields, options);
}
function enumType(values, options) {
  return typesOf(options, 'enumType').enumType(values, options);
}
// typeOf(value, { target }); internally typeOf(value, operation).
function typeOf(value, options) {
  if (options === undefined || typeof options === 'string') return host.typeOf(value, options);
  return typesOf(options, 'typeOf').typeOf(value);
}
function pointer(target, options) {
  return typesOf(options, 'pointer').pointer(target);
}
function array(element, length, options) {
  return typesOf(options, 'array').array(element, length);
}

module.exports = {
  struct,
  union,
  array,
  pointer,
  enumType,
  typeOf,
  typesFor,
  isType,
  lazyPointer: host.lazyPointer,
  bits: host.bits,
  aligned: host.aligned,
  packed: host.packed,
  member: host.member,
  counted: host.counted,
  voidType: host.voidType,
  DEFAULT_BITFIELDS,
  BITFIELD_RULES,
  MEMBER,
  RECIPE,
};

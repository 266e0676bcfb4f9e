'use strict';
// toKoffi(type, koffi): koffi's type for a layout type, built with the
// koffi module the caller passes (the layer never loads koffi), with the
// same names: 'struct tm' becomes koffi's 'tm'. One koffi type per layout
// type and koffi module. What koffi cannot express (bitfields, flexible and
// counted arrays, anonymous members, object slots) is an Error naming the
// field, and so is any member that koffi would place elsewhere.
const { KoffiError, LayoutTypeError } = require('../model/errors.js');

const made = new WeakMap(); // koffi module -> WeakMap(type -> koffi type)

function tagOf(type) {
  return type.anonymous ? null : type.name.replace(/^(struct|union|enum) /, '');
}

function integerName(type) {
  const { key, endian } = type.access;
  const name = `${key[0] === 'i' ? '' : 'u'}int${type.size * 8}`;
  if (endian !== 'native') return type.size === 1 ? `${name}_t` : `${name}_${endian}_t`;
  return `${name}_t`;
}

// The C spellings koffi knows as the same type.
const KOFFI_NAMES = new Set([
  'char',
  'unsigned char',
  'short',
  'unsigned short',
  'int',
  'unsigned int',
  'long',
  'unsigned long',
  'long long',
  'unsigned long long',
  'size_t',
  'intptr_t',
  'uintptr_t',
  'wchar_t',
  'bool',
  'float',
  'double',
]);

function toKoffi(type, koffi) {
  if (
    koffi === null ||
    typeof koffi !== 'object' ||
    typeof koffi.struct !== 'function' ||
    typeof koffi.pointer !== 'function' ||
    typeof koffi.type !== 'function'
  ) {
    throw new LayoutTypeError(`toKoffi ${type.name}: expected the koffi module as the second argument`);
  }
  let types = made.get(koffi);
  if (types === undefined) {
    types = new WeakMap();
    made.set(koffi, types);
  }
  return convert(type, koffi, types, new Map(), `toKoffi ${type.name}`);
}

// `open`: the aggregates being built, by type, with their koffi name, so
// that a pointer back to one of them names it.
function convert(type, koffi, types, open, where) {
  const known = types.get(type);
  if (known !== undefined) return known;
  let result;
  switch (type.kind) {
    case 'int':
      result = KOFFI_NAMES.has(type.name) ? koffi.type(type.name) : koffi.type(integerName(type));
      break;
    case 'float':
    case 'bool':
      if (type.access.endian !== 'native') {
        throw new KoffiError(`${where}: koffi has no ${type.name}`);
      }
      result = koffi.type(type.kind === 'bool' ? 'bool' : type.size === 4 ? 'float' : 'double');
      break;
    case 'enum':
      result = enumeration(type, koffi);
      break;
    case 'string':
      result = koffi.type('const char *');
      break;
    case 'void':
      result = koffi.type('void');
      break;
    case 'pointer': {
      const target = type.target;
      if (target.kind === 'void' || target.opaque) {
        result = koffi.pointer(koffi.type('void'));
      } else if (open.has(target)) {
        // A struct that points at itself: koffi resolves the name inside
        // the definition.
        return `${open.get(target)} *`;
      } else {
        result = koffi.pointer(convert(target, koffi, types, open, where));
      }
      break;
    }
    case 'array':
      if (type.countedBy !== undefined) throw new KoffiError(`${where}: koffi has no arrays counted by another member`);
      if (type.length === 0) throw new KoffiError(`${where}: koffi has no flexible array members`);
      result = koffi.array(convert(type.element, koffi, types, open, `${where}[]`), type.length);
      break;
    case 'struct':
    case 'union':
      result = aggregate(type, koffi, types, open, where);
      break;
    default:
      throw new KoffiError(`${where}: koffi has no ${type.name}`);
  }
  types.set(type, result);
  return result;
}

function enumeration(type, koffi) {
  const tag = tagOf(type);
  const values = { ...type.values };
  const storage = koffi.type(integerName(type));
  return tag === null ? koffi.enumeration(values, storage) : koffi.enumeration(tag, values, storage);
}

function aggregate(type, koffi, types, open, where) {
  const tag = tagOf(type);
  const members = Object.create(null);
  for (const field of type.fields) {
    const at = `${where}.${field.name === null ? '<anonymous member>' : field.name}`;
    if (field.name === null) throw new KoffiError(`${at}: koffi has no anonymous members`);
    if (field.bitWidth !== undefined) throw new KoffiError(`${at}: koffi has no bitfields`);
    if (field.type.kind === 'object') throw new KoffiError(`${at}: koffi has no object slots`);
  }
  // The struct's own name first, so that pointers back to it resolve.
  if (tag !== null) open.set(type, tag);
  try {
    for (const field of type.fields) {
      members[field.name] = convert(field.type, koffi, types, open, `${where}.${field.name}`);
    }
  } finally {
    open.delete(type);
  }
  const make = type.kind === 'union' ? koffi.union : koffi.struct;
  // Alignment as the layout has it: koffi takes [align, type] per member.
  const aligned = Object.create(null);
  for (const field of type.fields) aligned[field.name] = [alignmentAt(field), members[field.name]];
  let result;
  try {
    result = tag === null ? make(aligned) : make(tag, aligned);
  } catch (error) {
    const existing = tag !== null && /Duplicate type name/.test(error.message) ? koffi.type(tag) : null;
    if (existing === null || !sameLayout(koffi, existing, type)) {
      throw new KoffiError(`${where}: koffi refused it: ${error.message}`);
    }
    result = existing;
  }
  for (const field of type.kind === 'union' ? [] : type.fields) {
    const offset = koffi.offsetof(result, field.name);
    if (offset !== field.offset) {
      throw new KoffiError(`${where}.${field.name}: koffi places it at ${offset}, the layout at ${field.offset}`);
    }
  }
  if (koffi.sizeof(result) !== type.size) {
    throw new KoffiError(`${where}: koffi makes it ${koffi.sizeof(result)} bytes, the layout ${type.size}`);
  }
  return result;
}

// The alignment that puts `field` where the layout has it: its type's,
// lowered where packing lowered it. A raised one shows in the checks.
function alignmentAt(field) {
  let align = field.type.align;
  while (align > 1 && field.offset % align !== 0) align /= 2;
  return align;
}

function sameLayout(koffi, existing, type) {
  if (koffi.sizeof(existing) !== type.size) return false;
  if (type.kind === 'union') return existing.primitive === 'Union';
  return type.fields.every((field) => {
    try {
      return koffi.offsetof(existing, field.name) === field.offset;
    } catch {
      return false;
    }
  });
}

module.exports = { toKoffi };

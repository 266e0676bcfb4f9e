'use strict';
// The options of read: { int64: 'bigint' | 'number' | 'string' | 'auto',
// enums: 'numbers' | 'names' }, applied to a value as read gives it.
// 'auto' is the module's own convention for 64-bit integers: a Number from
// -2^53 to 2^53, a decimal string beyond.
const { LayoutRangeError, LayoutTypeError } = require('../model/errors.js');

const INT64 = ['bigint', 'number', 'string', 'auto'];
const ENUMS = ['numbers', 'names'];
const LIMIT = 2n ** 53n;

// The options checked, or null when they change nothing.
function readOptions(options, label) {
  if (options === undefined) return null;
  if (options === null || typeof options !== 'object') {
    throw new LayoutTypeError(`${label}: options must be an object`);
  }
  const { int64 = 'bigint', enums = 'numbers' } = options;
  if (!INT64.includes(int64)) {
    throw new LayoutTypeError(`${label}: int64 must be 'bigint', 'number', 'string' or 'auto'`);
  }
  if (!ENUMS.includes(enums)) throw new LayoutTypeError(`${label}: enums must be 'numbers' or 'names'`);
  return int64 === 'bigint' && enums === 'numbers' ? null : { int64, enums };
}

function wide(v, options, where) {
  if (typeof v !== 'bigint') return v;
  switch (options.int64) {
    case 'string':
      return String(v);
    case 'number':
      if (v > LIMIT || v < -LIMIT) throw new LayoutRangeError(`${where}: ${v} is beyond what a Number holds exactly`);
      return Number(v);
    case 'auto':
      return v > LIMIT || v < -LIMIT ? String(v) : Number(v);
    default:
      return v;
  }
}

// `value` of `type` with the options applied; `where` names the field.
function applyOptions(type, value, options, where) {
  if (value === null || value === undefined) return value;
  switch (type.kind) {
    case 'int':
      return wide(value, options, where);
    case 'enum': {
      if (options.enums === 'names') {
        const name = type.nameOf(value);
        if (name !== undefined) return name;
      }
      return wide(value, options, where);
    }
    case 'array':
      if (typeof value === 'string') return value;
      return value.map((x, i) => applyOptions(type.element, x, options, `${where}[${i}]`));
    case 'struct':
    case 'union': {
      for (const leaf of type.leaves) {
        if (!Object.hasOwn(value, leaf.name)) continue;
        const t = leaf.bitfield === null ? leaf.type : leaf.bitfield.type;
        const converted = applyOptions(t, value[leaf.name], options, `${where}.${leaf.name}`);
        if (converted !== value[leaf.name]) {
          Object.defineProperty(value, leaf.name, {
            value: converted,
            writable: true,
            enumerable: true,
            configurable: true,
          });
        }
      }
      return value;
    }
    default:
      return value;
  }
}

module.exports = { readOptions, applyOptions };

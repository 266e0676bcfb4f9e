'use strict';
// Counted array members (types.js's counted): the field record that names
// where a member's count lives (type.leaves carries it to the layers
// above).
const { LayoutTypeError } = require('./errors.js');
const { lookup } = require('./type.js');

const COUNTS = new Set(['int', 'enum']);

// A struct's field record, with `count` ({ offset, type } of the member
// holding its length) when the field is counted; a TypeError when that
// member is missing or no integer. `fields` are the struct's own records.
function withCount(field, fields, name) {
  const by = field.type.countedBy;
  if (by === undefined) return field;
  const found = lookup({ kind: 'struct', fields }, by);
  const where = `${name}.${field.name}`;
  if (!found) throw new LayoutTypeError(`${where}: counted by '${by}', which ${name} does not have`);
  const type = found.field.type;
  if (!COUNTS.has(type.kind) || found.field.bitWidth !== undefined) {
    const what = found.field.bitWidth !== undefined ? 'a bitfield' : type.name;
    throw new LayoutTypeError(`${where}: counted by '${by}', which is ${what}, not an integer field`);
  }
  return { ...field, count: Object.freeze({ offset: found.offset, type }) };
}

module.exports = { withCount };

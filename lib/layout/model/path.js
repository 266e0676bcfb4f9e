'use strict';
// Members named by a path: 'tm_zone', 'origin.y', 'items[2].name'. Fields
// of anonymous members count as the enclosing aggregate's, as in C.
const { LayoutTypeError } = require('./errors.js');
const { lookup } = require('./type.js');

// The label and the path as one field path: 'struct s.a', 'int[4][2]'.
function joined(label, path) {
  return path[0] === '[' ? `${label}${path}` : `${label}.${path}`;
}

const STEP = /^([A-Za-z_$][A-Za-z0-9_$]*)?((?:\[\d+\])*)$/;

// { type, offset, bitfield, holder } of the member at `path` inside
// `type`, or a TypeError starting with `label`; `holder` is the aggregate
// that the last named step found it in ({ type, offset, name }).
function memberAt(type, path, label) {
  if (typeof path !== 'string' || path === '') {
    throw new LayoutTypeError(`${label}: expected a field path string`);
  }
  let current = type;
  let offset = 0;
  let bitfield = null;
  let holder = null;
  for (const step of path.split('.')) {
    const match = STEP.exec(step);
    if (match === null || (match[1] === undefined && match[2] === '')) {
      throw new LayoutTypeError(`${joined(label, path)}: no such field`);
    }
    if (bitfield !== null) throw new LayoutTypeError(`${joined(label, path)}: no such field`);
    if (match[1] !== undefined) {
      const found = current.kind === 'struct' || current.kind === 'union' ? lookup(current, match[1]) : undefined;
      if (!found) throw new LayoutTypeError(`${joined(label, path)}: no such field`);
      holder = { type: current, offset, name: match[1] };
      offset += found.offset;
      current = found.field.type;
      if (found.field.bitWidth !== undefined) bitfield = found.field;
    }
    for (const index of match[2].match(/\d+/g) || []) {
      const i = Number(index);
      if (current.kind !== 'array' || (current.length !== 0 && i >= current.length)) {
        throw new LayoutTypeError(`${joined(label, path)}: no such field`);
      }
      offset += i * current.element.size;
      current = current.element;
    }
  }
  return { type: current, offset, bitfield, holder };
}

module.exports = { memberAt, joined };

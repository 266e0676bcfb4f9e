'use strict';
// The type object: what every constructor returns and every view reads.
// Instances are frozen; a pointer's target may be a getter resolved later.
// Besides its C properties, each carries the ABI record it was laid out
// for (`abi`) and the facts that the layers above read (facts.js),
// each derived once, when first read.
const { LayoutTypeError } = require('./errors.js');
const { hostAbi } = require('./host.js');
const { factsOf, leavesFor } = require('./facts.js');

const IDENTIFIER = /^[A-Za-z_$][A-Za-z0-9_$]*$/;
const AGGREGATES = new Set(['struct', 'union']);
const enumNames = new WeakMap();

// Where a type with getters keeps the state they read, out of sight.
const HIDDEN = Symbol('type state');
const BLANK = Symbol('blank type');

class Type {
  // getters are accessors called on the type, defined before the
  // properties; `hidden` is kept under HIDDEN for them. `abi` is the
  // record the type is laid out for, the host's when undefined.
  constructor(properties, getters, hidden, abi = hostAbi()) {
    if (properties === BLANK) {
      this.#abi = abi;
      return;
    }
    if (getters !== undefined) {
      for (const key of Object.keys(getters)) Object.defineProperty(this, key, { get: getters[key], enumerable: true });
      Object.defineProperty(this, HIDDEN, { value: hidden });
    }
    Object.assign(this, properties);
    this.#abi = abi;
    Object.freeze(this);
  }

  // Kept in private fields, so that they are neither keys of the type nor
  // compared by a deep equality; read through the getters below.
  #abi;
  // Derived on first read: most types a header declares are never viewed.
  #facts = undefined;

  // The ABI record the type is laid out for (abi.js).
  get abi() {
    return this.#abi;
  }

  // The facts of facts.js. A type object made otherwise than by the
  // constructor (Object.create of the prototype) derives them when read.
  static #factsOf(type) {
    if (!(#facts in type)) return factsOf(type);
    let facts = type.#facts;
    if (facts === undefined) {
      facts = factsOf(type);
      type.#facts = facts;
    }
    return facts;
  }

  get access() {
    return Type.#factsOf(this).access;
  }

  get leaves() {
    const facts = Type.#factsOf(this);
    if (facts.leaves === null) facts.leaves = leavesFor(this);
    return facts.leaves;
  }

  get holdsAddresses() {
    return Type.#factsOf(this).holdsAddresses;
  }

  get elements() {
    return Type.#factsOf(this).elements;
  }

  // A type with no properties yet, for the constructors' hot paths: the
  // caller sets them, in the order the constructor would, and freezes it
  // (an assignment per property costs a fraction of Object.assign here).
  static blank(abi) {
    return new Type(BLANK, undefined, undefined, abi);
  }

  // A copy of `type` with some properties changed, for the same ABI.
  static derive(type, changes) {
    return new Type({ ...type, ...changes }, undefined, undefined, type.abi);
  }

  offsetof(path) {
    if (typeof path !== 'string') {
      throw new LayoutTypeError(`offsetof ${this.name}: expected a field path string`);
    }
    const member = lookup(this, path);
    if (!member) throw new LayoutTypeError(`offsetof ${this.name}.${path}: no such field`);
    if (member.field.bitWidth !== undefined) {
      throw new LayoutTypeError(`offsetof ${this.name}.${path}: a bitfield has no byte offset`);
    }
    return member.offset;
  }

  // An enum's name for a value (the first declared, when several have it),
  // or undefined.
  nameOf(value) {
    if (this.kind !== 'enum') throw new LayoutTypeError(`nameOf ${this.name}: not an enum type`);
    let names = enumNames.get(this);
    if (names === undefined) {
      names = new Map();
      for (const [name, v] of Object.entries(this.values)) if (!names.has(v)) names.set(v, name);
      enumNames.set(this, names);
    }
    return names.get(
      typeof value === 'bigint' && value >= Number.MIN_SAFE_INTEGER && value <= Number.MAX_SAFE_INTEGER
        ? Number(value)
        : value,
    );
  }

  toString() {
    if (!AGGREGATES.has(this.kind)) return this.name;
    return describe(this, '', this.name).join('\n');
  }
}

// Finds the field named `name` among `type`'s fields, looking through
// anonymous members, whose fields belong to the enclosing aggregate in C.
function member(type, name) {
  if (!AGGREGATES.has(type.kind)) return undefined;
  for (const field of type.fields) {
    if (field.name === name) return { field, offset: field.offset };
    if (field.name === null) {
      const inner = member(field.type, name);
      if (inner) return { field: inner.field, offset: field.offset + inner.offset };
    }
  }
  return undefined;
}

function lookup(type, path) {
  let found;
  let offset = 0;
  let current = type;
  for (const name of path.split('.')) {
    if (found && found.field.bitWidth !== undefined) return undefined;
    found = member(current, name);
    if (!found) return undefined;
    offset += found.offset;
    current = found.field.type;
  }
  return found && { field: found.field, offset };
}

// A field as C writes it: 'char name[16]', 'struct tm *next', 'int flag : 3'.
function declaration(type, name) {
  let dims = '';
  let element = type;
  while (element.kind === 'array') {
    dims += `[${element.length || ''}]`;
    element = element.element;
  }
  return `${element.name} ${name}${dims}`;
}

// The C layout of an aggregate, one line per field with its offset (bytes,
// or byte.bit for bitfields) and a line for every padding hole.
function describe(type, indent, heading) {
  const lines = [`${indent}${heading} { /* size ${type.size}, align ${type.align} */`];
  const inner = `${indent}  `;
  let end = 0;
  const hole = (to) => {
    if (type.kind === 'struct' && to > end) {
      lines.push(`${inner}/* ${end}: ${to - end} byte${to - end === 1 ? '' : 's'} of padding */`);
    }
  };
  for (const field of type.fields) {
    if (field.bitWidth !== undefined) {
      hole(field.offset);
      lines.push(
        `${inner}/* ${field.offset}.${field.bitOffset} */ ` +
          `${declaration(field.type, field.name)} : ${field.bitWidth};`,
      );
      end = Math.max(end, Math.ceil((field.offset * 8 + field.bitOffset + field.bitWidth) / 8));
      continue;
    }
    hole(field.offset);
    if (field.name === null || field.type.anonymous) {
      const nested = describe(field.type, inner, `/* ${field.offset} */ ${field.type.kind}`);
      nested[nested.length - 1] = nested[nested.length - 1].replace(
        /};$/,
        field.name === null ? '};' : `} ${field.name};`,
      );
      lines.push(...nested);
    } else {
      lines.push(`${inner}/* ${field.offset} */ ${declaration(field.type, field.name)};`);
    }
    end = Math.max(end, field.offset + field.type.size);
  }
  hole(type.size);
  lines.push(`${indent}};`);
  return lines;
}

function checkIdentifier(name, what) {
  if (typeof name !== 'string' || !IDENTIFIER.test(name)) {
    throw new LayoutTypeError(`${what}: ${JSON.stringify(String(name))} is not an identifier`);
  }
  return name;
}

module.exports = { Type, IDENTIFIER, checkIdentifier, lookup, HIDDEN };

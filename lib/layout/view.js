'use strict';
// Views: objects whose properties read and write a layout's memory in
// place. A struct or union gets one class, generated once, with a getter
// and a setter per field on its prototype at a fixed offset, so every view
// of it shares one hidden class. Arrays of numbers are typed arrays over
// the same bytes where alignment and byte order allow; other arrays, and
// those, are array views with an accessor per index.
const util = require('util');
const { readBits, writeBits } = require('./bitfield.js');
const { MEMORY, OFFSET, TYPE } = require('./memory.js');
const {
  leaves, integer, inlineRead, inlineWrite, lengthAt, NATIVE,
} = require('./codec.js');

// The makerOf(type) of a layout context (see codec.js): a function
// (memory, offset) => view of `type` there, each made once.
function createMakers(lay) {
  const makers = new WeakMap();
  return function makerOf(type) {
    let make = makers.get(type);
    if (make === undefined) {
      make = makeMaker(type, lay);
      makers.set(type, make);
    }
    return make;
  };
}

// Each maker and constructor is compiled on its own, so that the engine
// keeps separate feedback per layout and each call site stays monomorphic.
function constructorFor() {
  return new Function('M', 'O', 'return function View(m, o) { this[M] = m; this[O] = o; };')(MEMORY, OFFSET);
}

function makerFor(View) {
  return new Function('View', 'return function make(m, o) { return new View(m, o); };')(View);
}

function makeMaker(type, lay) {
  switch (type.kind) {
    case 'struct': case 'union': return makerFor(aggregateClass(type, lay));
    case 'array': return elementsMaker(type.element, type, type.length, lay);
    case 'void': return makerFor(voidClass(type, lay));
    // A single value is viewed as an array of one, as C indexes a pointer.
    default: return elementsMaker(type, type, 1, lay);
  }
}

const VIEWED = new Set(['struct', 'union', 'array']);

function describeView(type, read) {
  return function inspect(depth, options) {
    if (depth < 0) return `[${type.name}]`;
    const inner = { ...options, depth: options.depth == null ? null : options.depth - 1 };
    return `${type.name} ${util.inspect(read(this[MEMORY], this[OFFSET]), inner)}`;
  };
}

function finish(View, type, read) {
  Object.defineProperty(View.prototype, TYPE, { value: type });
  Object.defineProperty(View.prototype, util.inspect.custom, { value: describeView(type, read) });
  return View;
}

function aggregateClass(type, lay) {
  const { codecOf, makerOf } = lay;
  const fields = leaves(type);
  const params = ['M', 'O'];
  const args = [MEMORY, OFFSET];
  const accessors = [];
  fields.forEach((leaf, i) => {
    const at = `this[O] + ${integer(leaf.bitfield ? leaf.start : leaf.offset)}`;
    const where = `write ${type.name}.${leaf.name}`;
    let get;
    let set;
    params.push(`g${i}`, `s${i}`);
    if (leaf.bitfield) {
      const field = leaf.bitfield;
      const last = field.offset + ((field.bitOffset + field.bitWidth - 1) >> 3);
      // Memory that shrank since (a detached ArrayBuffer) throws in
      // Buffer's read instead of reading as NaN.
      const inBounds = (m, o) => o + last < m.length || m.readUInt8(o + last);
      args.push((m, o) => (inBounds(m, o), readBits(m, o, field)),
        (m, o, x) => (inBounds(m, o), writeBits(m, o, field, x, where)));
      get = `return g${i}(this[M], ${at});`;
      set = `s${i}(this[M], ${at}, x);`;
    } else {
      const codec = codecOf(leaf.type);
      args.push(VIEWED.has(leaf.type.kind) ? makerOf(leaf.type) : codec.read,
        (m, o, x) => codec.write(m, o, x, where));
      const inline = inlineRead(leaf.type, 'this[M]', at);
      get = inline === null ? `return g${i}(this[M], ${at});` : `return ${inline};`;
      const slow = `s${i}(this[M], ${at}, x);`;
      set = inlineWrite(leaf.type, 'this[M]', at, 'x', slow) || slow;
    }
    accessors.push(`function () { ${get} }`, `function (x) { ${set} }`);
  });
  const made = new Function(...params, `return [${accessors.join(', ')}];`)(...args);
  const View = constructorFor();
  fields.forEach((leaf, i) => {
    Object.defineProperty(View.prototype, leaf.name, { get: made[2 * i], set: made[2 * i + 1] });
  });
  return finish(View, type, codecOf(type).read);
}

function voidClass(type, lay) {
  const { core } = lay;
  const View = constructorFor();
  Object.defineProperty(View.prototype, TYPE, { value: type });
  Object.defineProperty(View.prototype, util.inspect.custom, {
    value() { return `[void* 0x${core.hexAddress(this[MEMORY], this[OFFSET])}]`; },
  });
  return View;
}

// ------------------------------------------------------------ arrays

function typedArrayOf(element) {
  const base = element.kind === 'enum' ? element.base : element;
  if (base.kind !== 'int' && base.kind !== 'float') return null;
  const endian = base.endian === 'le' ? 'LE' : base.endian === 'be' ? 'BE' : NATIVE;
  if (endian !== NATIVE) return null;
  if (base.kind === 'float') return base.size === 4 ? Float32Array : base.size === 8 ? Float64Array : null;
  switch (`${base.signed ? 'i' : 'u'}${base.size}`) {
    case 'i1': return Int8Array;
    case 'u1': return Uint8Array;
    case 'i2': return Int16Array;
    case 'u2': return Uint16Array;
    case 'i4': return Int32Array;
    case 'u4': return Uint32Array;
    case 'i8': return BigInt64Array;
    case 'u8': return BigUint64Array;
    default: return null;
  }
}

// Views of `length` elements (0: a flexible array, as many as the memory
// holds); `type` is what the view stands for.
function elementsMaker(element, type, length, lay) {
  const Typed = typedArrayOf(element);
  const size = element.size;
  const byLength = new Map();
  const classFor = (n) => {
    let make = byLength.get(n);
    if (make === undefined) {
      make = makerFor(arrayClass(element, type, n, lay));
      byLength.set(n, make);
    }
    return make;
  };
  const fixed = length === 0 ? null : classFor(length);
  return function make(m, o) {
    const n = length === 0 ? lengthAt(type, m, o) : length;
    if (Typed !== null) {
      const at = m.byteOffset + o;
      if (at % size === 0) return new Typed(m.buffer, at, n);
    }
    return (fixed || classFor(n))(m, o);
  };
}

function arrayClass(element, type, n, lay) {
  const { codecOf, makerOf } = lay;
  const size = element.size;
  const codec = codecOf(element);
  const get = VIEWED.has(element.kind) ? makerOf(element) : codec.read;
  const View = constructorFor();
  const proto = View.prototype;
  for (let i = 0; i < n; i++) {
    const where = `write ${type.name}[${i}]`;
    const at = i * size;
    Object.defineProperty(proto, i, {
      get() { return get(this[MEMORY], this[OFFSET] + at); },
      set(x) { codec.write(this[MEMORY], this[OFFSET] + at, x, where); },
    });
  }
  Object.defineProperty(proto, 'length', { value: n });
  Object.defineProperty(proto, Symbol.iterator, {
    * value() { for (let i = 0; i < n; i++) yield this[i]; },
  });
  const read = (m, o) => {
    const out = new Array(n);
    for (let i = 0; i < n; i++) out[i] = codec.read(m, o + i * size);
    return out;
  };
  return finish(View, type, read);
}

module.exports = { createMakers };

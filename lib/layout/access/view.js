'use strict';
// Views: objects whose properties read and write a layout's memory in
// place. A view holds two things, the layout DataView (memory.js) and a
// byte offset into it. A struct or union gets one class, generated once,
// with a getter and a setter per field on its prototype that calls the
// DataView at a fixed offset, so every view of it shares one hidden class
// and the engine inlines each access. Arrays of numbers are typed arrays
// over the same bytes where alignment and byte order allow; other arrays
// are array views: one class per array type, made in constant time
// whatever the length, whose indices are served by one proxy on the
// prototype chain.
const util = require('node:util');
const { readBits, writeBits } = require('./bitfield.js');
const { MEMORY, OFFSET, TYPE, BUFFER, RAW, stale, spanAt } = require('./memory.js');
const { Emitter, integer } = require('./emit.js');
const { inlineRead, inlineWrite, lengthAt, isCharArray, wide64, wide32 } = require('./codec.js');
const { applyOptions } = require('./read-options.js');
const { countedMemory } = require('./counted-memory.js');
const { readerOf } = require('./offset-pointer.js');

// Each struct's maker and constructor is compiled on its own, so that the
// engine keeps separate feedback per layout and each call site stays
// monomorphic.
function constructorFor(type) {
  return new Emitter(type, 'view constructor')
    .imports({ M: MEMORY, O: OFFSET })
    .emit('return function View(m, o) { this[M] = m; this[O] = o; };');
}

function makerFor(View, type) {
  return new Emitter(type, 'view maker')
    .imports({ View })
    .emit('return function make(m, o) { return new View(m, o); };');
}

// The maker of `type` in a layout context (context.js), which caches it: a
// function (memory, offset) => view of `type` there.
function makeMaker(type, context) {
  switch (type.kind) {
    case 'struct':
    case 'union':
      return makerFor(aggregateClass(type, context), type);
    case 'array':
      return elementsMaker(type.element, type, type.length, context);
    case 'void':
      return makerFor(voidClass(type, context), type);
    // A single value is viewed as an array of one, as C indexes a pointer.
    default:
      return elementsMaker(type, type, 1, context);
  }
}

const VIEWED = new Set(['struct', 'union', 'array']);
// Members and elements that are views of their own; a char[n] reads as its
// text instead, as read gives it.
const viewed = (type) => VIEWED.has(type.kind) && !isCharArray(type);
const AUTO = Object.freeze({ int64: 'auto', enums: 'numbers' });

// A view's value as read() gives it, for inspection.
function currentValue(view, read, guard = null, where = '') {
  const m = view[MEMORY];
  const o = view[OFFSET];
  const size = view[TYPE].size;
  if (guard !== null && m[RAW] === true) guard(m[BUFFER], o, spanAt(view[TYPE], m, o), false, where);
  try {
    return read(m, o);
  } catch (error) {
    return read(stale(view, m, error, o, size), o);
  }
}

function describeView(type, read, guard) {
  return function inspect(depth, options) {
    if (depth < 0) return `[${type.name}]`;
    const inner = { ...options, depth: options.depth == null ? null : options.depth - 1 };
    return `${type.name} ${util.inspect(currentValue(this, read, guard, `inspect ${type.name}`), inner)}`;
  };
}

function finish(View, type, read, context) {
  const proto = View.prototype;
  Object.defineProperty(proto, TYPE, { value: type });
  Object.defineProperty(proto, util.inspect.custom, { value: describeView(type, read, context.guard) });
  // What read(…, { int64: 'auto' }) gives, for JSON.stringify; a field
  // named toJSON keeps its name.
  if (!Object.hasOwn(proto, 'toJSON')) {
    Object.defineProperty(proto, 'toJSON', {
      value: function toJSON() {
        return applyOptions(
          type,
          currentValue(this, read, context.guard, `toJSON ${type.name}`),
          AUTO,
          `toJSON ${type.name}`,
        );
      },
    });
  }
  if (context.decorate !== null) context.decorate(proto, type);
  return View;
}

// The source of a getter and a setter for one field. `d` is the field's
// offset from the view's, `length` the bytes it touches from there; `read`
// and `write` are source in `mem` (the DataView), `o` and, for write, `x`.
function accessorSource(context, leaf, d, length, read, write) {
  // A pointer field calls the module wherever its memory is: a guard with
  // a `note` is told of the field over memory it need not prove, so that
  // errors of the module name the field.
  const noted = leaf.pointer === true && context.note !== null;
  const check = (isWrite) => {
    const where = JSON.stringify(`${isWrite ? 'write' : 'view'} ${leaf.path}`);
    const noting = noted ? `note(m[B], o + ${d}, ${length}, ${where});` : '';
    if (context.guard === null) return noting;
    const proven = `if (m[R] === true) guard(m[B], o + ${d}, ${length}, ${isWrite}, ${where});`;
    return noted ? `${proven} else ${noting}` : proven;
  };
  const get = `function () {
      const m = this[M], o = this[O] + ${integer(leaf.base)}; ${check(false)}
      try { ${read('m')} } catch (e) { const f = stale(this, m, e, o + ${d}, ${length}); ${read('f')} }
    }`;
  const set = `function (x) {
      const m = this[M], o = this[O] + ${integer(leaf.base)}; ${check(true)}
      try { ${write('m')} } catch (e) { const f = stale(this, m, e, o + ${d}, ${length}); ${write('f')} }
    }`;
  return [get, set];
}

function aggregateClass(type, context) {
  const fields = type.leaves;
  const emitter = new Emitter(type, 'view accessors').imports({
    M: MEMORY,
    O: OFFSET,
    R: RAW,
    B: BUFFER,
    stale,
    guard: context.guard,
    note: context.note,
    wide64,
    wide32,
  });
  const accessors = [];
  for (const leaf of fields) {
    const where = `write ${type.name}.${leaf.name}`;
    const at = {
      path: `${type.name}.${leaf.name}`,
      base: leaf.bitfield ? leaf.start : leaf.offset,
      pointer: !leaf.bitfield && (leaf.type.kind === 'pointer' || leaf.type.kind === 'string'),
    };
    let get;
    let set;
    if (leaf.bitfield) {
      const field = leaf.bitfield;
      // Bitfields go through the Buffer; memory that shrank since (a
      // detached ArrayBuffer) throws in Buffer's read instead of reading
      // as NaN.
      const last = field.offset + ((field.bitOffset + field.bitWidth - 1) >> 3);
      const inBounds = (b, o) => o + last < b.length || b.readUInt8(o + last);
      get = emitter.temporary('g', (m, o) => {
        const b = m[BUFFER];
        inBounds(b, o);
        return readBits(b, o, field);
      });
      set = emitter.temporary('s', (m, o, x) => {
        const b = m[BUFFER];
        inBounds(b, o);
        writeBits(b, o, field, x, where);
      });
      const span = (field.bitOffset + field.bitWidth + 7) >> 3;
      accessors.push(
        ...accessorSource(
          context,
          at,
          field.offset,
          span,
          (mem) => `return ${get}(${mem}, o);`,
          (mem) => `${set}(${mem}, o, x);`,
        ),
      );
    } else {
      const codec = context.codecOf(leaf.type);
      if (leaf.count !== null) {
        // A counted array: its memory is looked up at each access.
        const memoryAt = countedMemory(leaf, context);
        const reader = viewed(leaf.type) ? context.makerOf(leaf.type) : codec.read;
        const viewing = `view ${type.name}.${leaf.name}`;
        get = emitter.temporary('g', (m, o) => reader(memoryAt(m, o, viewing), 0));
        set = emitter.temporary('s', (m, o, x) => codec.write(memoryAt(m, o, where), 0, x, where));
      } else {
        get = emitter.temporary(
          'g',
          viewed(leaf.type) ? context.makerOf(leaf.type) : readerOf(codec, `view ${type.name}.${leaf.name}`),
        );
        set = emitter.temporary('s', (m, o, x) => codec.write(m, o, x, where));
      }
      const read = (mem) => {
        const inline = inlineRead(leaf.type, mem, 'o');
        return inline === null ? `return ${get}(${mem}, o);` : `return ${inline};`;
      };
      const write = (mem) => {
        const slow = `${set}(${mem}, o, x);`;
        return inlineWrite(leaf.type, mem, 'o', 'x', slow) || slow;
      };
      accessors.push(...accessorSource(context, at, 0, leaf.type.size, read, write));
    }
  }
  const made = emitter.emit(`return [${accessors.join(',\n    ')}];`);
  const View = constructorFor(type);
  fields.forEach((leaf, i) => {
    Object.defineProperty(View.prototype, leaf.name, { get: made[2 * i], set: made[2 * i + 1] });
  });
  return finish(View, type, context.codecOf(type).read, context);
}

function voidClass(type, context) {
  const { core } = context;
  const View = constructorFor(type);
  Object.defineProperty(View.prototype, TYPE, { value: type });
  Object.defineProperty(View.prototype, util.inspect.custom, {
    value() {
      return `[void* 0x${core.hexAddress(this[MEMORY][BUFFER], this[OFFSET])}]`;
    },
  });
  return View;
}

// ------------------------------------------------------------ arrays

// Views of `length` elements (0: a flexible array, as many as the memory
// holds); `type` is what the view stands for.
function elementsMaker(element, type, length, context) {
  const Typed = element.access === null ? null : element.access.TypedArray;
  const size = element.size;
  const { ArrayView } = context;
  let shape = null;
  return function make(m, o) {
    if (Typed !== null) {
      const at = m.byteOffset + o;
      if (at % size === 0) return new Typed(m.buffer, at, length === 0 ? lengthAt(type, m, o) : length);
    }
    if (shape === null) shape = shapeOf(element, type, length, context);
    return new ArrayView(m, o, shape);
  };
}

// A canonical array index ('0', '17', not '01' or '1e3') as a Number, or -1.
function indexOf(key) {
  if (typeof key !== 'string') return -1;
  const n = key.length;
  if (n === 0 || n > 15) return -1;
  let i = key.charCodeAt(0) - 48;
  if (i < 0 || i > 9 || (i === 0 && n > 1)) return -1;
  for (let j = 1; j < n; j++) {
    const digit = key.charCodeAt(j) - 48;
    if (digit < 0 || digit > 9) return -1;
    i = i * 10 + digit;
  }
  return i;
}

// What an array view knows of its array type.
const SHAPE = Symbol('bytewell.layout.shape');

function lengthOf(v) {
  const shape = v[SHAPE];
  return shape.length === 0 ? lengthAt(shape.type, v[MEMORY], v[OFFSET]) : shape.length;
}

function elementAt(shape, v, i) {
  const m = v[MEMORY];
  const o = v[OFFSET] + i * shape.size;
  if (shape.guard !== null && m[RAW] === true)
    shape.guard(m[BUFFER], o, shape.size, false, `view ${shape.type.name}[${i}]`);
  try {
    return shape.get(m, o);
  } catch (error) {
    return shape.get(stale(v, m, error, o, shape.size), o);
  }
}

function storeAt(shape, v, i, x) {
  const m = v[MEMORY];
  const o = v[OFFSET] + i * shape.size;
  const where = `write ${shape.type.name}[${i}]`;
  if (shape.guard !== null && m[RAW] === true) shape.guard(m[BUFFER], o, shape.size, true, where);
  try {
    shape.codec.write(m, o, x, where);
  } catch (error) {
    shape.codec.write(stale(v, m, error, o, shape.size), o, x, where);
  }
}

const isArrayView = (value) => value !== null && typeof value === 'object' && value[SHAPE] !== undefined;

// Indices, served for every array view by one proxy at the end of the
// prototype chain: the engine reaches it only for names that neither the
// view nor its prototypes have.
const indices = new Proxy(
  {},
  {
    get(target, key, receiver) {
      const i = indexOf(key);
      if (i !== -1 && isArrayView(receiver) && i < lengthOf(receiver)) return elementAt(receiver[SHAPE], receiver, i);
      return Reflect.get(target, key, receiver);
    },
    set(target, key, value, receiver) {
      const i = indexOf(key);
      if (i !== -1 && isArrayView(receiver) && i < lengthOf(receiver)) {
        storeAt(receiver[SHAPE], receiver, i, value);
        return true;
      }
      return Reflect.set(target, key, value, receiver);
    },
    has(target, key) {
      // No receiver here: a flexible array's length is not known.
      return indexOf(key) !== -1 || Reflect.has(target, key);
    },
  },
);

// One cursor: a view of the first element that seek(i) moves to element i,
// so that a sweep makes no view per element. Elements that are no struct
// or union (numbers, arrays) are what a[i] gives.
class Cursor {
  constructor(array) {
    const shape = array[SHAPE];
    this.array = array;
    this.length = lengthOf(array);
    this.base = array[OFFSET];
    this.size = shape.size;
    this.view = shape.movable ? shape.get(array[MEMORY], this.base) : null;
  }

  seek(i) {
    if (!(i >= 0 && i < this.length && Number.isInteger(i))) {
      throw new RangeError(`cursor ${this.array[SHAPE].type.name}: ${i} is not an index from 0 to ${this.length - 1}`);
    }
    const v = this.view;
    if (v === null) return elementAt(this.array[SHAPE], this.array, i);
    v[OFFSET] = this.base + i * this.size;
    return v;
  }

  [Symbol.iterator]() {
    return new Steps(this);
  }
}

// for (const e of a.cursor()): the same moving view at every step, and the
// same result object.
class Steps {
  constructor(cursor) {
    this.cursor = cursor;
    this.index = 0;
    this.result = { value: undefined, done: false };
  }

  next() {
    const { cursor, result } = this;
    if (this.index < cursor.length) {
      result.value = cursor.seek(this.index++);
    } else {
      result.value = undefined;
      result.done = true;
    }
    return result;
  }

  [Symbol.iterator]() {
    return this;
  }
}

// for (const e of a): a view (or value) per element.
class Elements {
  constructor(array) {
    this.array = array;
    this.index = 0;
    this.length = lengthOf(array);
  }

  next() {
    if (this.index < this.length) {
      return { value: elementAt(this.array[SHAPE], this.array, this.index++), done: false };
    }
    return { value: undefined, done: true };
  }

  [Symbol.iterator]() {
    return this;
  }
}

// The one class of a layout context's array views: each holds its memory,
// its offset and the shape of its array type, so that a new array type
// costs a shape and nothing that the engine must set up (no prototype, no
// constructor).
function arrayClass(context) {
  const ArrayView = function ArrayView(m, o, shape) {
    this[MEMORY] = m;
    this[OFFSET] = o;
    this[SHAPE] = shape;
  };
  ArrayView.prototype = Object.create(indices, {
    constructor: { value: ArrayView, writable: true, configurable: true },
    [TYPE]: {
      get() {
        const shape = this[SHAPE];
        return shape === undefined ? undefined : shape.type;
      },
    },
    length: {
      get() {
        return lengthOf(this);
      },
    },
    [Symbol.iterator]: {
      value: function values() {
        return new Elements(this);
      },
    },
    at: {
      value: function at(index) {
        const n = lengthOf(this);
        let i = Math.trunc(Number(index)) || 0;
        if (i < 0) i += n;
        return i >= 0 && i < n ? elementAt(this[SHAPE], this, i) : undefined;
      },
    },
    forEach: {
      value: function forEach(callback, thisArg) {
        const shape = this[SHAPE];
        if (typeof callback !== 'function') throw new TypeError(`forEach ${shape.type.name}: expected a function`);
        const n = lengthOf(this);
        for (let i = 0; i < n; i++) callback.call(thisArg, elementAt(shape, this, i), i, this);
      },
    },
    cursor: {
      value: function cursor() {
        return new Cursor(this);
      },
    },
    [util.inspect.custom]: {
      value: function inspect(depth, options) {
        const shape = this[SHAPE];
        return describeView(shape.type, shape.read, shape.guard).call(this, depth, options);
      },
    },
    toJSON: {
      value: function toJSON() {
        const shape = this[SHAPE];
        return applyOptions(
          shape.type,
          currentValue(this, shape.read, shape.guard, `toJSON ${shape.type.name}`),
          AUTO,
          `toJSON ${shape.type.name}`,
        );
      },
    },
  });
  if (context.decorate !== null) context.decorate(ArrayView.prototype, null);
  return ArrayView;
}

// The shape of an array type's views.
function shapeOf(element, type, length, context) {
  const size = element.size;
  const codec = context.codecOf(element);
  return {
    type,
    length,
    size,
    codec,
    get: viewed(element) ? context.makerOf(element) : codec.read,
    movable: element.kind === 'struct' || element.kind === 'union',
    guard: context.guard,
    read(m, o) {
      const n = length === 0 ? lengthAt(type, m, o) : length;
      const out = new Array(n);
      for (let i = 0; i < n; i++) out[i] = codec.read(m, o + i * size);
      return out;
    },
  };
}

module.exports = { makeMaker, arrayClass };

'use strict';
// Views: objects whose properties read and write a layout's memory in
// place. A view holds two things, the layout DataView (memory.js) and a
// byte offset into it. A struct or union gets one class, generated once,
// with a getter and a setter per field on its prototype that calls the
// DataView at a fixed offset, so every view of it shares one hidden class
// and the engine inlines each access. Arrays of numbers are typed arrays
// over the same bytes where alignment and byte order allow; other arrays
// are array views, made in constant time whatever the length, whose
// indices are served by a proxy at the end of the prototype chain that
// views of arrays of one length share. A name that neither a view nor its
// prototype has is refused at the end of its chain: views take no new
// properties.
const { LayoutRangeError, LayoutTypeError } = require('../model/errors.js');
const util = require('node:util');
const { readBits, writeBits } = require('./bitfield.js');
const { MEMORY, OFFSET, TYPE, BUFFER, SOURCE, RAW, stale, current, wasmMemoryOf, spanAt } = require('./memory.js');
const { Emitter, integer } = require('./emit.js');
const { inlineRead, inlineWrite, lengthAt, isCharArray, wide64, wide32 } = require('./codec.js');
const { applyOptions } = require('./read-options.js');
const { countedMemory } = require('./counted-memory.js');
const { memberAt } = require('../model/path.js');
const { readerOf } = require('./offset-pointer.js');

// Each struct's maker and constructor is compiled on its own, so that the
// engine keeps separate feedback per layout and each call site stays
// monomorphic.
function constructorFor(type) {
  const View = new Emitter(type, 'view constructor')
    .imports({ M: MEMORY, O: OFFSET })
    .emit('return function View(m, o) { this[M] = m; this[O] = o; };');
  Object.setPrototypeOf(View.prototype, viewBase);
  return View;
}

// The end of every view's prototype chain: a name that neither the view nor
// its class has is refused there, as by a non-extensible object (a
// TypeError in strict code, nothing written). Object.preventExtensions on
// each view would cost more than making the view does.
const closed = new Proxy(Object.create(Object.prototype), {
  set() {
    return false;
  },
});
// Writable and undefined on the prototype, so that a view's constructor
// adds them as its own without reaching closed.
const holders = (...keys) => Object.fromEntries(keys.map((key) => [key, { value: undefined, writable: true }]));
const viewBase = Object.create(closed, holders(MEMORY, OFFSET));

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
  let shape = null;
  return function make(m, o) {
    if (length === 0 && m[SOURCE] !== null) m = current(m);
    if (Typed !== null) {
      const at = m.byteOffset + o;
      if (at % size === 0) return new Typed(m.buffer, at, length === 0 ? lengthAt(type, m, o) : length);
    }
    if (shape === null) shape = shapeOf(element, type, length, context);
    // A flexible array's views each get a prototype, whose proxy knows
    // how many elements that view's memory holds.
    let proto = shape.proto;
    let target = null;
    if (proto === null) [proto, target] = arrayPrototype(shape, context);
    const v = Object.create(proto);
    v[MEMORY] = m;
    v[OFFSET] = o;
    v[SHAPE] = shape;
    if (target !== null) target[SPAN] = v;
    return v;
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

// A name that a typed array takes as a number ('-1', '1.5', '1e+21',
// '-0') but that is no index as indexOf reads one: such names are never
// properties of an array view either.
const isNumeric = (key) => typeof key === 'string' && (key === '-0' || String(Number(key)) === key);

// What an array view knows of its array type.
const SHAPE = Symbol('bytewell.layout.shape');
// On the target of an array view prototype's proxy: { length }, or for a
// flexible array's the one view of it.
const SPAN = Symbol('bytewell.layout.span');

function lengthOf(v) {
  const shape = v[SHAPE];
  return shape.length === 0 ? lengthAt(shape.type, currentMemory(v), v[OFFSET]) : shape.length;
}

// A view's memory, made anew (and stored) when the WebAssembly.Memory it
// is over grew since: a flexible array's length is read from it before
// anything else touches the memory.
function currentMemory(v) {
  const m = v[MEMORY];
  const source = m[SOURCE];
  if (source === null || source.buffer === m.buffer) return m;
  const fresh = wasmMemoryOf(source);
  v[MEMORY] = fresh;
  return fresh;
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

function outOfRange(shape, key, n) {
  throw new LayoutRangeError(`write ${shape.type.name}[${key}]: index ${key} is out of range for length ${n}`);
}

const isArrayView = (value) => value !== null && typeof value === 'object' && value[SHAPE] !== undefined;

// The indices of an array view class's views, served by a proxy at the end
// of its prototype chain: the engine reaches it only for names that
// neither the view nor its prototype have. Indices in range read and
// write elements; other numbers read as undefined and are a RangeError
// to write; other names are refused (closed, above).
const indexTraps = {
  get(target, key, receiver) {
    const i = indexOf(key);
    if (i !== -1 && isArrayView(receiver))
      return i < lengthOf(receiver) ? elementAt(receiver[SHAPE], receiver, i) : undefined;
    if (isNumeric(key) && isArrayView(receiver)) return undefined;
    return Reflect.get(target, key, receiver);
  },
  set(_target, key, value, receiver) {
    if (!isArrayView(receiver)) return false;
    const i = indexOf(key);
    if (i !== -1 || isNumeric(key)) {
      const n = lengthOf(receiver);
      if (i === -1 || i >= n) outOfRange(receiver[SHAPE], key, n);
      storeAt(receiver[SHAPE], receiver, i, value);
      return true;
    }
    return false;
  },
  has(target, key) {
    const i = indexOf(key);
    if (i !== -1 || isNumeric(key)) {
      const span = target[SPAN];
      return i !== -1 && i < (isArrayView(span) ? lengthOf(span) : span.length);
    }
    return Reflect.has(target, key);
  },
};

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
      throw new LayoutRangeError(
        `cursor ${this.array[SHAPE].type.name}: ${i} is not an index from 0 to ${this.length - 1}`,
      );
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

// for (const e of a): a view (or value) per element, by a class made for
// the array type when first iterated, whose next() calls its element's
// maker directly, so that the engine can inline it and need not make the
// objects it gives that the loop does not keep.
function elementsClass(shape) {
  const { size } = shape;
  shape.Elements = new Emitter(shape.type, 'array view iterator')
    .imports({
      M: MEMORY,
      O: OFFSET,
      R: RAW,
      B: BUFFER,
      stale,
      guard: shape.guard,
      make: shape.get,
      where: `view ${shape.type.name}[`,
    })
    .emit(`return class Elements {
      constructor(array, length) {
        this.a = array;
        this.i = 0;
        this.n = length;
      }

      next() {
        const i = this.i;
        if (i < this.n) {
          this.i = i + 1;
          const a = this.a, m = a[M], o = a[O] + i * ${integer(size)};
          ${shape.guard === null ? '' : `if (m[R] === true) guard(m[B], o, ${integer(size)}, false, where + i + ']');`}
          let value;
          try { value = make(m, o); } catch (e) { value = make(stale(a, m, e, o, ${integer(size)}), o); }
          return { value, done: false };
        }
        return { value: undefined, done: true };
      }

      [Symbol.iterator]() {
        return this;
      }
    };`);
  return shape.Elements;
}

// What every array view prototype has.
const ARRAY_METHODS = {
  ...holders(MEMORY, OFFSET, SHAPE),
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
      const shape = this[SHAPE];
      const Steps = shape.Elements === null ? elementsClass(shape) : shape.Elements;
      return new Steps(this, lengthOf(this));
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
      if (typeof callback !== 'function') throw new LayoutTypeError(`forEach ${shape.type.name}: expected a function`);
      const n = lengthOf(this);
      for (let i = 0; i < n; i++) callback.call(thisArg, elementAt(shape, this, i), i, this);
    },
  },
  cursor: {
    value: function cursor() {
      return new Cursor(this);
    },
  },
  column: {
    value: function column(path) {
      return columnOf(this, path);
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
};

// The prototype of views of arrays of one length (of one view, for a
// flexible array): the methods, and at the end of its chain the proxy that
// serves the indices, with { length } (or that view) on its target. Each view
// holds its memory, its offset and the shape of its array type. Making
// one costs a few objects whatever the length.
function arrayPrototype(shape, context) {
  const target = Object.create(Object.prototype);
  target[SPAN] = shape;
  const proto = Object.create(null, ARRAY_METHODS);
  Object.setPrototypeOf(proto, new Proxy(target, indexTraps));
  if (context.decorate !== null) context.decorate(proto, null);
  return [proto, target];
}
// context -> Map(length -> the prototype of views of that many elements).
const prototypes = new WeakMap();

// The shape of an array type's views.
function shapeOf(element, type, length, context) {
  const size = element.size;
  const codec = context.codecOf(element);
  const shape = {
    type,
    length,
    size,
    codec,
    element,
    get: viewed(element) ? context.makerOf(element) : codec.read,
    movable: element.kind === 'struct' || element.kind === 'union',
    guard: context.guard,
    context,
    // The prototype of its views (null for a flexible array's), and the
    // column classes made for its paths.
    proto: null,
    columns: null,
    Elements: null,
    read(m, o) {
      const n = length === 0 ? lengthAt(type, m, o) : length;
      const out = new Array(n);
      for (let i = 0; i < n; i++) out[i] = codec.read(m, o + i * size);
      return out;
    },
  };
  if (length !== 0) {
    // What the proxy needs to know is the length: array types of one
    // length share a prototype.
    let byLength = prototypes.get(context);
    if (byLength === undefined) {
      byLength = new Map();
      prototypes.set(context, byLength);
    }
    shape.proto = byLength.get(length);
    if (shape.proto === undefined) {
      shape.proto = arrayPrototype({ length }, context)[0];
      byLength.set(length, shape.proto);
    }
  }
  return shape;
}

// ------------------------------------------------------------ columns

// a.column(path): one numeric field of every element, by index. Where
// the elements are that one number, aligned and in the machine's byte
// order, a typed array over the same bytes; otherwise an object of a class
// made for the field, whose get(i) reads the field of element i through a
// typed array over the memory where the field's offsets are aligned for
// one, through the DataView otherwise.
function columnOf(array, path) {
  const shape = array[SHAPE];
  const label = `column ${shape.type.name}`;
  if (!shape.movable) throw new LayoutTypeError(`${label}: its elements are no structs or unions`);
  const member = memberAt(shape.element, path, label);
  const access = member.type.access;
  if (member.bitfield !== null || access === null) {
    throw new LayoutTypeError(`${label}: ${path} is not a numeric field`);
  }
  const m = array[MEMORY];
  const o = array[OFFSET];
  const n = lengthOf(array);
  const guard = shape.guard;
  if (guard !== null && m[RAW] === true) guard(m[BUFFER], o, n * shape.size, false, `${label}.${path}`);
  const Typed = access.TypedArray;
  if (Typed !== null && member.type.size === shape.size && (m.byteOffset + o) % shape.size === 0) {
    return new Typed(m.buffer, m.byteOffset + o, n);
  }
  if (shape.columns === null) shape.columns = new Map();
  let Column = shape.columns.get(path);
  if (Column === undefined) {
    Column = columnClass(shape, member, path);
    shape.columns.set(path, Column);
  }
  return new Column(m, o + member.offset, n);
}

// Whether columns read through typed arrays where they can: V8 14 (Node
// 26) reads a typed array element in a column's loop several times more
// slowly than the DataView (the rows arrays.sumColumn and
// js.sumStrided), V8 11 and 13 faster.
const TYPED_COLUMNS = Number(process.versions.v8.split('.')[0]) < 14;

function columnClass(shape, member, path) {
  const { context } = shape;
  const type = member.type;
  const access = type.access;
  const size = shape.size;
  const Typed = access.TypedArray;
  const unit = Typed === null ? 0 : Typed.BYTES_PER_ELEMENT;
  // The typed array serves reads when every element's field is aligned
  // for it; typed() decides for the memory at hand.
  const strides = unit !== 0 && size % unit === 0 && TYPED_COLUMNS;
  const codec = context.codecOf(type);
  const emitter = new Emitter(shape.type, `column ${path}`).imports({
    stale,
    guard: shape.guard,
    R: RAW,
    B: BUFFER,
    wide64,
    wide32,
    Typed,
    read: codec.read,
    write: codec.write,
    outOfRange: (i, n) => {
      throw new LayoutRangeError(`write ${shape.type.name}[${i}].${path}: index ${i} is out of range for length ${n}`);
    },
    viewAt: `view ${shape.type.name}[`,
    writeAt: `write ${shape.type.name}[`,
    field: `].${path}`,
  });
  const check = (isWrite) =>
    shape.guard === null
      ? ''
      : `if (m[R] === true) guard(m[B], o, ${integer(type.size)}, ${isWrite}, ${isWrite ? 'writeAt' : 'viewAt'} + i + field);`;
  const read = (mem) => {
    const inline = inlineRead(type, mem, 'o');
    return inline === null ? `read(${mem}, o)` : inline;
  };
  const write = (mem) => {
    const slow = `write(${mem}, o, x, writeAt + i + field);`;
    return inlineWrite(type, mem, 'o', 'x', slow) || slow;
  };
  const step = strides ? size / unit : 0;
  // t is always a typed array (an empty one where it cannot serve), so
  // that the engine sees one kind of value in it.
  // t holds (length - 1) * step + 1 elements, so for an integer i it has
  // element i * step exactly when 0 <= i < length; slow() decides the rest.
  const fast = strides ? `const x = this.t[i * ${integer(step)}]; if (x !== undefined) return x;` : '';
  return emitter.emit(`
    const none = ${strides ? 'new Typed(0)' : 'null'};
    const typed = (m, base, length) => {
      const at = m.byteOffset + base;
      return ${strides} && length > 0 && at % ${integer(unit || 1)} === 0 && !(guard !== null && m[R] === true)
        ? new Typed(m.buffer, at, (length - 1) * ${integer(step)} + 1)
        : none;
    };
    return class Column {
      constructor(m, base, length) {
        this.m = m;
        this.base = base;
        this.length = length;
        // Stored once here: a field stored twice is read more slowly.
        this.t = typed(m, base, length);
      }

      fresh(e, o) {
        const f = stale(null, this.m, e, o, ${integer(type.size)});
        this.m = f;
        this.t = typed(f, this.base, this.length);
        return f;
      }

      get(i) {
        if (i >= 0 && i < this.length) {
          ${fast}
          return this.slow(i);
        }
        return undefined;
      }

      slow(i) {
        if (!(i >= 0 && i < this.length && Number.isInteger(i))) return undefined;
        const m = this.m, o = this.base + i * ${integer(size)};
        ${check(false)}
        try { return ${read('m')}; } catch (e) { const f = this.fresh(e, o); return ${read('f')}; }
      }

      set(i, x) {
        if (!(i >= 0 && i < this.length && Number.isInteger(i))) outOfRange(i, this.length);
        const m = this.m, o = this.base + i * ${integer(size)};
        ${check(true)}
        try { ${write('m')} } catch (e) { const f = this.fresh(e, o); ${write('f')} }
      }
    };`);
}

module.exports = { makeMaker };

'use strict';
// Values in memory: for every type, read(memory, offset) gives its plain
// JavaScript value and write(memory, offset, value, where) stores one, with
// `where` (the operation and the field path) leading every error. `memory`
// is a layout DataView (memory.js). Numbers go through the DataView's
// methods, which the engine inlines; pointers, C strings and object slots
// through the module's functions on the Buffer over the same bytes, so a
// checked module checks them too. A codec does not recover from memory
// that went away under it: its callers do (memory.js's stale). Structs and
// unions get a reader and a writer generated once per layout. Codecs are
// made per layout context (context.js), since the ones that reach memory
// at an address call its module object's functions.
const { LayoutRangeError, LayoutTypeError } = require('../model/errors.js');
const { hostAbi } = require('../model/host.js');
const { NATIVE_LITTLE } = require('../model/facts.js');
const { Emitter, identifier, integer } = require('./emit.js');
const { readBits, writeBits, checkBits } = require('./bitfield.js');
const { keep, keptAt } = require('./keep-alive.js');
const { countedMemory } = require('./counted-memory.js');
const { holdsOffset, offsetPointerCodec, offsetStringCodec, readerOf } = require('./offset-pointer.js');
const {
  MEMORY,
  OFFSET,
  TYPE,
  BUFFER,
  RAW,
  MAX_ADDRESS,
  raw,
  isView,
  describe,
  rawMemory,
  followedMemory,
  addressNumber,
} = require('./memory.js');

const POINTER_SIZE = hostAbi().sizeof.pointer;

// ------------------------------------------------------------ generated code

// Source of an expression reading a field inline, or null.
function inlineRead(type, m, o) {
  const access = type.access;
  if (access === null) return null;
  if (access.kind === 'bool') return type.size === 1 ? `${m}.getUint8(${o}) !== 0` : null;
  return `${m}.${access.get}(${o}, ${access.little})`;
}

// Source of a statement writing x inline when it passes the fast test and
// running the statement `slow` otherwise, or null.
function inlineWrite(type, m, o, x, slow) {
  const access = type.access;
  if (access === null) return null;
  if (access.kind === 'bool') {
    return type.size === 1
      ? `if (${x} === true || ${x} === false) ${m}.setUint8(${o}, ${x} ? 1 : 0); else ${slow}`
      : null;
  }
  if (access.kind === 'int' && access.set === null) return wideWrite(access, m, o, x, slow);
  if (access.fastTest === null) return null;
  return `if (${access.fastTest(x)}) ${m}.${access.set}(${o}, ${x}, ${access.little}); else ${slow}`;
}

// Source of the test a value passes to be stored inline, or null.
function inlineTest(type, x) {
  const access = type.access;
  if (access === null) return null;
  if (access.kind === 'bool') return type.size === 1 ? `${x} === true || ${x} === false` : null;
  if (access.kind === 'int' && access.set === null) {
    const signed = access.key[0] === 'i';
    return signed
      ? `(typeof ${x} === 'bigint' && BigInt.asIntN(64, ${x}) === ${x}) || (typeof ${x} === 'number' && Number.isSafeInteger(${x}))`
      : `(typeof ${x} === 'bigint' && BigInt.asUintN(64, ${x}) === ${x}) || (typeof ${x} === 'number' && Number.isSafeInteger(${x}) && ${x} >= 0)`;
  }
  return access.fastTest === null ? null : access.fastTest(x);
}

// Source of a statement storing x, which passed inlineTest, or null.
function inlineStore(type, m, o, x) {
  const access = type.access;
  if (access === null) return null;
  if (access.kind === 'bool') return type.size === 1 ? `${m}.setUint8(${o}, ${x} ? 1 : 0);` : null;
  if (access.kind === 'int' && access.set === null) {
    const { little } = access;
    const lowAt = little ? o : `${o} + 4`;
    const highAt = little ? `${o} + 4` : o;
    const [low, high] = NATIVE_LITTLE ? ['wide32[0]', 'wide32[1]'] : ['wide32[1]', 'wide32[0]'];
    return `if (typeof ${x} === 'bigint') {
          wide64[0] = ${x};
          ${m}.setUint32(${lowAt}, ${low}, ${little}); ${m}.setUint32(${highAt}, ${high}, ${little});
        } else {
          ${m}.setUint32(${lowAt}, ${x} >>> 0, ${little}); ${m}.setUint32(${highAt}, Math.floor(${x} / 4294967296) >>> 0, ${little});
        }`;
  }
  return access.fastTest === null ? null : `${m}.${access.set}(${o}, ${x}, ${access.little});`;
}

// A 64-bit integer field: a BigInt in range goes through wide64/wide32 (a
// BigInt64Array and a Uint32Array over the same 8 bytes), a safe integer
// as two halves; the rest takes the statement \`slow\`. Only generated code
// that binds wide64 and wide32 uses it.
function wideWrite(access, m, o, x, slow) {
  const { little } = access;
  const signed = access.key[0] === 'i';
  const lowAt = little ? o : `${o} + 4`;
  const highAt = little ? `${o} + 4` : o;
  const [low, high] = NATIVE_LITTLE ? ['wide32[0]', 'wide32[1]'] : ['wide32[1]', 'wide32[0]'];
  const fits = signed ? `BigInt.asIntN(64, ${x}) === ${x}` : `BigInt.asUintN(64, ${x}) === ${x}`;
  const safe = signed ? `Number.isSafeInteger(${x})` : `Number.isSafeInteger(${x}) && ${x} >= 0`;
  return `if (typeof ${x} === 'bigint' && ${fits}) {
          wide64[0] = ${x};
          ${m}.setUint32(${lowAt}, ${low}, ${little}); ${m}.setUint32(${highAt}, ${high}, ${little});
        } else if (typeof ${x} === 'number' && ${safe}) {
          ${m}.setUint32(${lowAt}, ${x} >>> 0, ${little}); ${m}.setUint32(${highAt}, Math.floor(${x} / 4294967296) >>> 0, ${little});
        } else ${slow}`;
}

// ------------------------------------------------------------ leaf codecs

function integerCodec(type) {
  const access = type.access;
  const wide = access.set === null;
  const range = `${type.name} (an integer from ${access.bigMin} to ${access.bigMax})`;
  const values = type.kind === 'enum' ? type.values : null;
  const expected = `${wide ? 'a BigInt or a number' : 'a number'}${values ? ' or a constant name' : ''} for ${type.name}`;
  const store = wide ? null : accessor(type, 'store', `m.${access.set}(o, v, ${access.little});`, 'v');
  const { min, upper, bigMin, bigMax, little } = access;
  // The number or BigInt to store, or the error that refuses `value`.
  const checked = (value, where) => {
    let v = value;
    if (values !== null && typeof v === 'string') {
      if (!Object.hasOwn(values, v)) {
        throw new LayoutTypeError(`${where}: ${JSON.stringify(v)} is not a constant of ${type.name}`);
      }
      v = values[v];
    }
    if (typeof v === 'number') {
      if (!Number.isInteger(v)) throw new LayoutRangeError(`${where}: ${v} is not an integer for ${range}`);
      if (v < min || v >= upper) throw new LayoutRangeError(`${where}: ${v} is out of range for ${range}`);
    } else if (wide && typeof v === 'bigint') {
      if (v < bigMin || v > bigMax) throw new LayoutRangeError(`${where}: ${v} is out of range for ${range}`);
    } else {
      throw new LayoutTypeError(`${where}: expected ${expected}`);
    }
    return v;
  };
  return {
    read: accessor(type, 'read', `return m.${access.get}(o, ${access.little});`),
    write(m, o, value, where) {
      const v = checked(value, where);
      if (wide) writeWide(m, o, v, little);
      else store(m, o, v);
    },
    check(_m, _o, value, where) {
      checked(value, where);
    },
  };
}

// One DataView access as a function of its own, so that each keeps its own
// feedback.
function accessor(type, what, body, value) {
  const params = value === undefined ? 'm, o' : `m, o, ${value}`;
  return new Emitter(type, what).emit(`return function ${what}(${params}) { ${body} };`);
}

// A 64-bit integer in range, from a Number or a BigInt, as two 32-bit
// halves: no BigInt is made for a Number.
const wide64 = new BigInt64Array(1);
const wide32 = new Uint32Array(wide64.buffer);
function writeWide(m, o, v, little) {
  let low;
  let high;
  if (typeof v === 'number') {
    low = v >>> 0;
    high = Math.floor(v / 4294967296) >>> 0;
  } else {
    wide64[0] = BigInt.asIntN(64, v);
    low = wide32[NATIVE_LITTLE ? 0 : 1];
    high = wide32[NATIVE_LITTLE ? 1 : 0];
  }
  if (little) {
    m.setUint32(o, low, true);
    m.setUint32(o + 4, high, true);
  } else {
    m.setUint32(o, high, false);
    m.setUint32(o + 4, low, false);
  }
}

function floatCodec(type) {
  const access = type.access;
  const store = accessor(type, 'store', `m.${access.set}(o, v, ${access.little});`, 'v');
  return {
    read: accessor(type, 'read', `return m.${access.get}(o, ${access.little});`),
    write(m, o, v, where) {
      if (typeof v !== 'number') throw new LayoutTypeError(`${where}: expected a number for ${type.name}`);
      store(m, o, v);
    },
    check(_m, _o, v, where) {
      if (typeof v !== 'number') throw new LayoutTypeError(`${where}: expected a number for ${type.name}`);
    },
  };
}

// A bool is stored as an unsigned integer of its size: 1 or 0.
function boolCodec(type) {
  const access = type.access;
  const wide = access.set === null;
  const read = accessor(type, 'read', `return m.${access.get}(o, ${access.little}) !== ${wide ? '0n' : '0'};`);
  const store = wide ? null : accessor(type, 'store', `m.${access.set}(o, v, ${access.little});`, 'v');
  return {
    read,
    write(m, o, v, where) {
      if (typeof v !== 'boolean') throw new LayoutTypeError(`${where}: expected a boolean for ${type.name}`);
      if (wide) writeWide(m, o, v ? 1 : 0, access.little);
      else store(m, o, v ? 1 : 0);
    },
    check(_m, _o, v, where) {
      if (typeof v !== 'boolean') throw new LayoutTypeError(`${where}: expected a boolean for ${type.name}`);
    },
  };
}

// The address held in a pointer slot, as a Number (0 for NULL); 2^53 or
// more when the slot holds more than an address can be (rounded).
function slotAddress(m, o) {
  if (POINTER_SIZE === 4) return m.getUint32(o, true);
  return m.getUint32(o, true) + m.getUint32(o + 4, true) * 4294967296;
}

// The value in a pointer slot exactly, as a BigInt.
function slotValue(m, o) {
  return POINTER_SIZE === 4 ? BigInt(m.getUint32(o, true)) : m.getBigUint64(o, true);
}

const LAST_ADDRESS = BigInt(MAX_ADDRESS);

// Whether the slot holds what no address can be (past 2^53).
function beyondAddresses(m, o) {
  return POINTER_SIZE === 8 && slotValue(m, o) > LAST_ADDRESS;
}

// The address in a pointer slot, refused past 2^53 rather than rounded.
function followedAddress(m, o, where) {
  const address = slotAddress(m, o);
  if (address >= MAX_ADDRESS && beyondAddresses(m, o)) {
    throw new LayoutRangeError(
      `${where}: 0x${slotValue(m, o).toString(16)} is not an address (an integer from 0 to 2^53)`,
    );
  }
  return address;
}

// The memory a pointer slot leads to when the layer wrote it with a Buffer
// of at least `size` bytes that is still there: that Buffer's
// followedMemory, or undefined. From then on the slot keeps that memory
// with the Buffer's address, found once.
function keptTarget(core, m, o, address, size) {
  let kept = keptAt(m, o);
  if (kept === undefined) return undefined;
  if (kept.memory === undefined) {
    if (!Buffer.isBuffer(kept)) return undefined;
    kept = new Followed(followedMemory(kept), core.address(kept));
    keep(m, o, kept);
  }
  return kept.address === address && kept.memory[BUFFER].length >= size ? kept.memory : undefined;
}

class Followed {
  constructor(memory, address) {
    this.memory = memory;
    this.address = address;
  }
}

// The Buffer whose first byte a pointer field is to point at, for a Buffer,
// a typed array or a view; undefined for anything else.
function targetOf(value) {
  if (Buffer.isBuffer(value)) return value;
  if (isView(value)) {
    const memory = value[MEMORY][BUFFER];
    const offset = value[OFFSET];
    const size = value[TYPE].size;
    if (offset === 0 && (memory.length === size || size === 0)) return memory;
    return memory.subarray(offset, offset + size);
  }
  if (ArrayBuffer.isView(value)) return Buffer.from(value.buffer, value.byteOffset, value.byteLength);
  return undefined;
}

// Whether a view of `type` may be stored in a pointer to `target`: the same
// type, or an array of it (as an array decays to a pointer in C). Structs,
// unions and enums are the same only as one type object; other types are
// the same when they are spelt the same.
function sameType(a, b) {
  if (a === b) return true;
  if (a.kind !== b.kind || a.size !== b.size) return false;
  if (a.kind === 'struct' || a.kind === 'union' || a.kind === 'enum') return false;
  if (a.kind === 'array') return a.length === b.length && sameType(a.element, b.element);
  if (a.kind === 'pointer' || a.kind === 'string') return sameType(a.target, b.target);
  return a.name === b.name;
}

function pointsAt(type, target) {
  return sameType(type, target) || (type.kind === 'array' && sameType(type.element, target));
}

function storePointer(core, m, o, target) {
  core._writePointer(m[BUFFER], o, target);
  keep(m, o, target);
}

// A raw address (a BigInt, as koffi hands them out) stored into a pointer
// slot. It keeps nothing alive, and releases what the slot kept. A Number
// stays a mistake there: an int written to the wrong field.
function storeAddress(core, m, o, v, where) {
  const address = addressNumber(where, v);
  if (address === 0) return storePointer(core, m, o, null);
  core._writePointer(m[BUFFER], o, core._reinterpret(core.NULL, 0, address));
  keep(m, o, null);
  return undefined;
}

function pointerCodec(type, context) {
  const { core, reached } = context;
  const label = `read ${type.name}`;
  function readAt(m, o, where) {
    const address = followedAddress(m, o, where);
    if (address === 0) return null;
    const target = type.target;
    // A Buffer the field was written with is reached as itself, so that a
    // pointer written through what it leads to is kept by that Buffer's
    // memory, however many views of it came and went.
    let memory = keptTarget(core, m, o, address, target.size);
    if (memory === undefined) {
      if (target.kind === 'void' || target.size === 0) {
        memory = rawMemory(core.readPointer(m[BUFFER], o));
      } else {
        // The memory a view of it still holds serves again; a guard proves
        // it again at each follow.
        memory = reached.get(address, target.size);
        if (memory !== undefined && context.guard !== null && memory[RAW] === true) {
          context.guard(memory[BUFFER], 0, target.size, false, `view ${target.name}`);
        }
        if (memory === undefined) {
          memory = rawMemory(core.readPointer(m[BUFFER], o, target.size));
          reached.set(address, memory);
        }
      }
    }
    const result = context.makerOf(target)(memory, 0);
    // A typed array reached through a pointer may be cast like a view.
    if (ArrayBuffer.isView(result)) raw.add(result);
    return result;
  }
  return {
    read: (m, o) => readAt(m, o, label),
    readAt,
    write(m, o, v, where) {
      if (v === null) return storePointer(core, m, o, null);
      if (typeof v === 'bigint') return storeAddress(core, m, o, v, where);
      storePointer(core, m, o, pointerTarget(type, v, where));
    },
    check(_m, _o, v, where) {
      if (v === null) return;
      if (typeof v === 'bigint') addressNumber(where, v);
      else pointerTarget(type, v, where);
    },
  };
}

// The Buffer a pointer field of `type` is to point at for `v` (not null,
// not a BigInt), or the error that refuses it.
function pointerTarget(type, v, where) {
  const target = type.target;
  if (isView(v) && target.kind !== 'void' && !pointsAt(v[TYPE], target)) {
    throw new LayoutTypeError(`${where}: expected a view of ${target.name}, a Buffer or null, got ${describe(v)}`);
  }
  const buffer = targetOf(v);
  if (buffer === undefined) {
    throw new LayoutTypeError(`${where}: expected a view of ${target.name}, a Buffer or null`);
  }
  return buffer;
}

function stringCodec(type, context) {
  const { core } = context;
  const { NULL, readCString } = core;
  const label = `read ${type.name}`;
  // The string is read at the stored address itself: no Buffer is made
  // for it.
  function readAt(m, o, where) {
    const address = followedAddress(m, o, where);
    return address === 0 ? null : readCString(NULL, address);
  }
  return {
    read: (m, o) => readAt(m, o, label),
    readAt,
    write(m, o, v, where) {
      if (v === null) return storePointer(core, m, o, null);
      if (typeof v === 'string') return storeString(core, m, o, v);
      if (typeof v === 'bigint') return storeAddress(core, m, o, v, where);
      const buffer = targetOf(v);
      if (buffer === undefined) throw new LayoutTypeError(`${where}: expected a string, Buffer or null`);
      storePointer(core, m, o, buffer);
    },
    check(_m, _o, v, where) {
      if (v === null || typeof v === 'string') return;
      if (typeof v === 'bigint') addressNumber(where, v);
      else if (targetOf(v) === undefined) throw new LayoutTypeError(`${where}: expected a string, Buffer or null`);
    },
  };
}

function rewrite(copy, text) {
  const n = text.length;
  if (n + 1 === copy.length) {
    let i = 0;
    for (; i < n; i++) {
      const c = text.charCodeAt(i);
      if (c > 127) break;
      copy[i] = c;
    }
    if (i === n) {
      copy[n] = 0;
      return;
    }
  }
  copy.write(text, 0, 'utf8');
  copy[copy.length - 1] = 0;
}

// A fresh NUL-terminated UTF-8 copy of `text` for a char* field. When the
// field still points at the copy made for the same text, that copy's bytes
// are written again instead: the result is the same, without a new Buffer.
function storeString(core, m, o, text) {
  const kept = keptAt(m, o);
  if (kept !== undefined && kept.text === text && slotAddress(m, o) === kept.address) {
    rewrite(kept.buffer, text);
    return;
  }
  const copy = Buffer.from(`${text}\0`, 'utf8');
  core._writePointer(m[BUFFER], o, copy);
  keep(m, o, { buffer: copy, text, address: slotAddress(m, o) });
}

function objectCodec(context) {
  const { core } = context;
  return {
    read: (m, o) => core.readObject(m[BUFFER], o),
    write(m, o, v, where) {
      objectCheck(m, o, v, where);
      core._writeObject(m[BUFFER], o, v);
    },
    check: objectCheck,
  };
}

function objectCheck(_m, _o, v, where) {
  if (v !== null && typeof v !== 'object' && typeof v !== 'function') {
    throw new LayoutTypeError(`${where}: expected an object, a function or null for an object slot`);
  }
}

function voidCodec() {
  return {
    read: () => undefined,
    write: voidCheck,
    check: voidCheck,
  };
}

function voidCheck(_m, _o, _v, where) {
  throw new LayoutTypeError(`${where}: void holds no value`);
}

// ------------------------------------------------------------ arrays

// Plain char arrays hold text: read as the string before the first NUL,
// written from a string (the rest zero-filled).
const isCharArray = (type) => type.kind === 'array' && type.element.elements === 'text';

// How many elements an array has at `o`: its length, or for a flexible
// array as many as the memory holds.
function lengthAt(type, m, o) {
  if (type.length !== 0) return type.length;
  const size = type.element.size;
  return size === 0 ? 0 : Math.max(0, Math.floor((m[BUFFER].length - o) / size));
}

function arrayCodec(type, context) {
  const element = context.codecOf(type.element);
  const size = type.element.size;
  const text = isCharArray(type);
  return {
    read(m, o) {
      const n = lengthAt(type, m, o);
      if (text) {
        const buffer = m[BUFFER];
        let end = o;
        while (end < o + n && m.getUint8(end) !== 0) end++;
        return buffer.toString('utf8', o, end);
      }
      const out = new Array(n);
      for (let i = 0; i < n; i++) out[i] = element.read(m, o + i * size);
      return out;
    },
    write(m, o, v, where) {
      const n = lengthAt(type, m, o);
      if (text && typeof v === 'string') {
        const bytes = Buffer.from(v, 'utf8');
        if (bytes.length > n) {
          throw new LayoutRangeError(`${where}: ${bytes.length} bytes of text do not fit in ${type.name}`);
        }
        bytes.copy(m[BUFFER], o);
        m[BUFFER].fill(0, o + bytes.length, o + n);
        return;
      }
      const items = arrayItems(v, n, where);
      if (element.check !== undefined) {
        for (let i = 0; i < items.length; i++) {
          if (items[i] !== undefined) element.check(m, o + i * size, items[i], `${where}[${i}]`);
        }
      }
      for (let i = 0; i < items.length; i++) {
        const x = items[i];
        if (x !== undefined) element.write(m, o + i * size, x, `${where}[${i}]`);
      }
    },
    check(m, o, v, where) {
      const n = lengthAt(type, m, o);
      if (text && typeof v === 'string') {
        const length = Buffer.byteLength(v, 'utf8');
        if (length > n) throw new LayoutRangeError(`${where}: ${length} bytes of text do not fit in ${type.name}`);
        return;
      }
      const items = arrayItems(v, n, where);
      if (element.check === undefined) return;
      for (let i = 0; i < items.length; i++) {
        if (items[i] !== undefined) element.check(m, o + i * size, items[i], `${where}[${i}]`);
      }
    },
  };

  // The elements of `v`, each read once, or the error that refuses it.
  function arrayItems(v, n, where) {
    if (v === null || typeof v !== 'object' || typeof v.length !== 'number') {
      throw new LayoutTypeError(`${where}: expected an array${text ? ' or a string' : ''} for ${type.name}`);
    }
    if (v.length > n) {
      throw new LayoutRangeError(`${where}: ${v.length} elements do not fit in ${type.name}`);
    }
    return Array.isArray(v) || ArrayBuffer.isView(v) ? v : Array.from({ length: v.length }, (_, i) => v[i]);
  }
}

// ------------------------------------------------------------ structs and unions

// A field named like a property every object inherits ('constructor',
// 'toString', '__proto__') is taken only from the value itself or a view,
// never from Object.prototype; __proto__ would also set the prototype in
// an object literal, so it is defined afterwards.
function ownValue(object, name) {
  return Object.hasOwn(object, name) || isView(object) ? object[name] : undefined;
}
function defineValue(object, name, value) {
  Object.defineProperty(object, name, { value, writable: true, enumerable: true, configurable: true });
}

function aggregateCodec(type, context) {
  const fields = type.leaves;
  const emitter = new Emitter(type, 'codec').imports({
    unknown: unknownField(type),
    notObject: notObject(type),
    ownValue,
    defineValue,
    wide64,
    wide32,
    isView,
    copyUnion: unionCopier(type, context),
    TYPE,
  });
  const literal = [];
  const late = [];
  const takes = [];
  const xs = [];
  // The values that take the inline stores, tested in one condition; the
  // checks of the others; the stores after that condition held (with a
  // value missing, the same with each store on its own).
  const tests = [];
  const otherChecks = [];
  const fastWrites = [];
  // The same where every such value is there: stores one after another,
  // which the engine checks as one.
  const partTests = [];
  const fullWrites = [];
  // Where any test fails: every value checked, then each stored.
  const checks = [];
  const writes = [];
  fields.forEach((leaf, i) => {
    const name = identifier(leaf.name);
    const offset = `o + ${integer(leaf.bitfield ? leaf.start : leaf.offset)}`;
    const tricky = name === '__proto__';
    const inherited = name in Object.prototype;
    // Only one member of a union holds a value; the bytes of the others
    // are no address to follow, so read copies only members that need
    // none (a view reads the one the caller names).
    const unfollowed = leaf.shared && leaf.type.holdsAddresses;
    if (!unfollowed) {
      let read = leaf.bitfield ? null : inlineRead(leaf.type, 'm', offset);
      if (read === null) {
        const reader = emitter.temporary(
          'r',
          leaf.bitfield
            ? (
                (f) => (m, o) =>
                  readBits(m[BUFFER], o, f)
              )(leaf.bitfield)
            : leaf.count !== null
              ? countedReader(leaf, context, `read ${type.name}.${name}`)
              : readerOf(context.codecOf(leaf.type), `read ${type.name}.${name}`),
        );
        read = `${reader}(m, ${offset})`;
      }
      if (tricky) late.push(`defineValue(r, '${name}', ${read});`);
      else literal.push(`${name}: ${read}`);
    }

    // Every value is taken once, and all are checked before the first is
    // stored, so a value refused leaves the memory as it was.
    // A view's union member that holds an address is not read: its bytes
    // may be another member's.
    const x = `x${i}`;
    const own = inherited ? `ownValue(v, '${name}')` : `v.${name}`;
    const take = unfollowed ? `viewed ? undefined : ${own}` : own;
    takes.push(`const ${x} = ${take};`);
    xs.push(x);
    const writer = emitter.temporary('w', leafWriter(leaf, context));
    const slow = `${writer}(m, ${offset}, ${x}, p);`;
    const store = leaf.bitfield ? null : inlineWrite(leaf.type, 'm', offset, x, slow);
    const test = leaf.bitfield ? null : inlineTest(leaf.type, x);
    const checker = leafChecker(leaf, context);
    const check = checker === null ? null : `${emitter.temporary('c', checker)}(m, ${offset}, ${x}, p);`;
    if (test !== null) {
      const store = inlineStore(leaf.type, 'm', offset, x);
      tests.push(`(${test})`);
      partTests.push(`(${x} === undefined || (${test}))`);
      fullWrites.push(store);
      fastWrites.push(`if (${x} !== undefined) { ${store} }`);
    } else {
      fullWrites.push(`if (${x} !== undefined) { ${slow} }`);
      if (check !== null) otherChecks.push(`if (${x} !== undefined) ${check}`);
      fastWrites.push(`if (${x} !== undefined) { ${slow} }`);
    }
    if (check !== null) checks.push(`if (${x} !== undefined${test === null ? '' : ` && !(${test})`}) ${check}`);
    writes.push(`if (${x} !== undefined) { ${store === null ? slow : store} }`);
  });
  // Whether the value is a view matters only to a union: a view of the
  // same union is copied, and a view's members that hold addresses are
  // not read.
  const viewed = type.kind === 'union' || fields.some((leaf) => leaf.shared && leaf.type.holdsAddresses);
  const viewTest = viewed
    ? 'const viewed = isView(v);\n        if (viewed && copyUnion !== null && copyUnion(m, o, v, p)) return;'
    : '';
  const checkViewTest = viewed
    ? 'const viewed = isView(v);\n      if (viewed && copyUnion !== null && v[TYPE] === copyUnion.type) return;'
    : '';
  const keys = `for (const k in v) {
          switch (k) {
            ${fields.length ? `${fields.map((leaf) => `case '${leaf.name}':`).join(' ')} break;` : ''}
            default: if (Object.hasOwn(v, k)) unknown(k, p);
          }
        }`;
  return emitter.emit(`
    function checkedWrite(m, o, p${xs.map((x) => `, ${x}`).join('')}) {
      ${checks.join('\n      ')}
      ${writes.join('\n      ')}
    }
    function check(m, o, v, p) {
      if (v === null || typeof v !== 'object') notObject(v, p);
      ${keys}
      ${checkViewTest}
      ${takes.join('\n      ')}
      ${checks.join('\n      ')}
    }
    return {
      read: function read(m, o) {
        const r = { ${literal.join(', ')} };
        ${late.join('\n')}
        return r;
      },
      write: function write(m, o, v, p) {
        if (v === null || typeof v !== 'object') notObject(v, p);
        ${keys}
        ${viewTest}
        ${takes.join('\n        ')}
        if (${tests.length === 0 ? 'true' : tests.join('\n          && ')}) {
          ${otherChecks.join('\n          ')}
          ${fullWrites.join('\n          ')}
        } else if (${partTests.length === 0 ? 'true' : partTests.join('\n          && ')}) {
          ${otherChecks.join('\n          ')}
          ${fastWrites.join('\n          ')}
        } else {
          checkedWrite(m, o, p${xs.map((x) => `, ${x}`).join('')});
        }
      },
      check,
    };`);
}

// A view of the same union is copied byte for byte, as C assigns a union.
function unionCopier(type, context) {
  if (type.kind !== 'union') return null;
  const copy = (m, o, v, p) => {
    if (v[TYPE] !== type) return false;
    const from = v[MEMORY];
    if (context.guard !== null && from[RAW] === true) context.guard(from[BUFFER], v[OFFSET], type.size, false, p);
    from[BUFFER].copy(m[BUFFER], o, v[OFFSET], v[OFFSET] + type.size);
    return true;
  };
  copy.type = type;
  return copy;
}

// The slow path of one field: checks and stores, or throws naming the
// field. `p` is the operation and the path of the aggregate.
function leafWriter(leaf, context) {
  const suffix = `.${leaf.name}`;
  if (leaf.bitfield) {
    const field = leaf.bitfield;
    return (m, o, x, p) => writeBits(m[BUFFER], o, field, x, p + suffix);
  }
  const codec = context.codecOf(leaf.type);
  if (leaf.count !== null) {
    const memoryAt = countedMemory(leaf, context);
    return (m, o, x, p) => codec.write(memoryAt(m, o, p + suffix), 0, x, p + suffix);
  }
  return (m, o, x, p) => codec.write(m, o, x, p + suffix);
}

// What refuses a value of one field without storing it, or null where
// only the store can tell: a counted array, whose room depends on a count
// the same write may change, and a codec with no check.
function leafChecker(leaf, context) {
  const suffix = `.${leaf.name}`;
  if (leaf.bitfield) {
    const field = leaf.bitfield;
    return (_m, _o, x, p) => checkBits(field, x, p + suffix);
  }
  if (leaf.count !== null) return null;
  const codec = context.codecOf(leaf.type);
  if (codec.check === undefined) return null;
  return (m, o, x, p) => codec.check(m, o, x, p + suffix);
}

function countedReader(leaf, context, where) {
  const memoryAt = countedMemory(leaf, context);
  const codec = context.codecOf(leaf.type);
  return (m, o) => codec.read(memoryAt(m, o, where), 0);
}

function unknownField(type) {
  return (name, p) => {
    throw new LayoutTypeError(`${p}.${name}: ${type.name} has no such field`);
  };
}

function notObject(type) {
  return (_v, p) => {
    throw new LayoutTypeError(`${p}: expected an object for ${type.name}`);
  };
}

// ------------------------------------------------------------ by type

// The codec of `type` in a layout context (context.js), which caches it.
function makeCodec(type, context) {
  switch (type.kind) {
    case 'int':
    case 'enum':
      return integerCodec(type);
    case 'float':
      return floatCodec(type);
    case 'bool':
      return boolCodec(type);
    case 'pointer':
      return holdsOffset(type) ? offsetPointerCodec(type, context, pointsAt) : pointerCodec(type, context);
    case 'string':
      return holdsOffset(type) ? offsetStringCodec(type) : stringCodec(type, context);
    case 'object':
      return objectCodec(context);
    case 'array':
      return arrayCodec(type, context);
    case 'struct':
    case 'union':
      return aggregateCodec(type, context);
    case 'void':
      return voidCodec(type);
    default:
      throw new LayoutTypeError(`layout: no values of kind ${type.kind}`);
  }
}

module.exports = {
  makeCodec,
  inlineRead,
  inlineWrite,
  isCharArray,
  lengthAt,
  slotAddress,
  slotValue,
  beyondAddresses,
  wide64,
  wide32,
};

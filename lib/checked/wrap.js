'use strict';
// The checked module object: the raw module's keys in the raw order, the
// same values, and in place of each function one that proves its memory
// and its arguments first and then calls the raw function.
//
// What is proven is what the raw function will touch: the Buffer argument
// is read through the add-on's own view of it (memory.js), and each offset,
// length and unit size is checked to be a Number once and passed on as
// that Number, so no getter of the caller's runs between the proof and the
// access. The raw module object is never changed.
const { loadProbe } = require('./probe');
const { offsetArgument, countArgument, bufferArgument } = require('./arguments');
const { createMemory, READ, WRITE, TOP } = require('./memory');
const { createDeadPointers, hexOf } = require('./dead-pointers');
const { createObjectSlots } = require('./object-slots');
const { bytes, hex } = require('./describe');

const SCAN_LIMIT = 1073741823;
const UINT32_MAX = 2 ** 32 - 1;

// Taken at load, so that a patched prototype never runs inside a call.
const apply = Reflect.apply;
const slice = Function.prototype.call.bind(Array.prototype.slice);
const { isInteger } = Number;

const checkedObjects = new WeakSet();
const checkedOf = new WeakMap();

function isObjectValue(value) {
  return value === null || typeof value === 'object' || typeof value === 'function';
}

function createChecked(raw) {
  const probe = loadProbe();
  const deadPointers = createDeadPointers();
  const memory = createMemory({ raw, probe, deadPointers });
  const slots = createObjectSlots({ raw, probe });
  const { look, seen, prove, proveScan, handOut, markOwned, isRaw } = memory;

  function offsetOf(op, offset, index) {
    if (offset === undefined) return 0;
    if (typeof offset === 'number' && isInteger(offset)) return offset;
    return offsetArgument(op, offset, index);
  }

  // readInt64, writeInt64, readUInt64 and writeUInt64: 8 bytes at the
  // address. The value of a write is a Number or a String, which no getter
  // converts.
  function eightBytes(name, access) {
    const rawFunction = raw[name];
    return function (buffer, offset, value) {
      const ab = look(buffer);
      if (ab === undefined) {
        bufferArgument(name, buffer);
        return rawFunction(buffer, offset, value);
      }
      const at = offsetOf(name, offset, 1);
      prove(name, buffer, ab, at, 8, access);
      return rawFunction(buffer, at, value);
    };
  }

  const functions = {
    address(buffer, offset) {
      const ab = look(buffer);
      if (ab === undefined) {
        bufferArgument('address', buffer);
        return raw.address(buffer, offset);
      }
      const at = offsetOf('address', offset, 1);
      const result = raw.address(buffer, at);
      // An address handed to C code may come back as a pointer: a view
      // made there of this Buffer's ArrayBuffer is still JavaScript's.
      markOwned(buffer, ab);
      return result;
    },

    hexAddress(buffer, offset) {
      const ab = look(buffer);
      if (ab === undefined) {
        bufferArgument('hexAddress', buffer);
        return raw.hexAddress(buffer, offset);
      }
      const at = offsetOf('hexAddress', offset, 1);
      const result = raw.hexAddress(buffer, at);
      markOwned(buffer, ab);
      return result;
    },

    isNull(buffer, offset) {
      const ab = look(buffer);
      if (ab === undefined) {
        bufferArgument('isNull', buffer);
        return raw.isNull(buffer, offset);
      }
      return raw.isNull(buffer, offsetOf('isNull', offset, 1));
    },

    readObject(buffer, offset) {
      const ab = look(buffer);
      if (ab === undefined) {
        bufferArgument('readObject', buffer);
        return raw.readObject(buffer, offset);
      }
      const at = offsetOf('readObject', offset, 1);
      if (prove('readObject', buffer, ab, at, 24, READ)) slots.refuseUnwritten('readObject', buffer, at);
      return raw.readObject(buffer, at);
    },

    _writeObject(buffer, offset, value) {
      const ab = look(buffer);
      if (ab === undefined) {
        bufferArgument('writeObject', buffer);
        return raw._writeObject(buffer, offset, value);
      }
      const at = offsetOf('writeObject', offset, 1);
      if (prove('writeObject', buffer, ab, at, 24, WRITE) && isObjectValue(value)) {
        slots.refuseUnwritten('writeObject', buffer, at);
      }
      return raw._writeObject(buffer, at, value);
    },

    readPointer(buffer, offset, length) {
      const ab = look(buffer);
      if (ab === undefined) {
        bufferArgument('readPointer', buffer);
        return raw.readPointer(buffer, offset, length);
      }
      const at = offsetOf('readPointer', offset, 1);
      if (!prove('readPointer', buffer, ab, at, 8, READ)) return raw.readPointer(buffer, at, length);
      const n = countArgument('readPointer', length, 2, 'length');
      // The slot's own Buffer is alive: memory under it has an owner again,
      // also where the slot points into itself.
      markOwned(buffer, ab);
      const stored = Number(raw.readUInt64(buffer, at));
      if (stored !== 0) proveTarget(buffer, at, stored, n);
      return handOut(raw.readPointer(buffer, at, n));
    },

    _writePointer(buffer, offset, value, retain) {
      const ab = look(buffer);
      if (ab === undefined) {
        bufferArgument('writePointer', buffer);
        return apply(raw._writePointer, undefined, arguments);
      }
      const at = offsetOf('writePointer', offset, 1);
      const proven = prove('writePointer', buffer, ab, at, 8, WRITE);
      // The raw function counts the retain flag only when exactly four
      // arguments are passed: the count is kept.
      const args = slice(arguments);
      if (args.length > 1) args[1] = at;
      const result = apply(raw._writePointer, undefined, args);
      const valueBuffer = proven ? look(value) : undefined;
      if (valueBuffer !== undefined) {
        const target = seen.data;
        if (isRaw(value, valueBuffer)) {
          deadPointers.forget(target);
        } else if (seen.size > 0) {
          markOwned(value, valueBuffer);
          deadPointers.remember(target, seen.base, seen.size, valueBuffer);
        }
      }
      return result;
    },

    readInt64(buffer, offset) {
      const ab = look(buffer);
      if (ab === undefined) {
        bufferArgument('readInt64', buffer);
        return raw.readInt64(buffer, offset);
      }
      const at = offset === undefined ? 0
        : typeof offset === 'number' && isInteger(offset) ? offset
          : offsetArgument('readInt64', offset, 1);
      prove('readInt64', buffer, ab, at, 8, READ);
      return raw.readInt64(buffer, at);
    },

    writeInt64: eightBytes('writeInt64', WRITE),
    readUInt64: eightBytes('readUInt64', READ),
    writeUInt64: eightBytes('writeUInt64', WRITE),

    readCString(buffer, offset) {
      const ab = look(buffer);
      if (ab === undefined) {
        bufferArgument('readCString', buffer);
        return raw.readCString(buffer, offset);
      }
      const at = offsetOf('readCString', offset, 1);
      proveScan('readCString', buffer, ab, at, 1, Infinity, 'string');
      return raw.readCString(buffer, at);
    },

    _reinterpret(buffer, size, offset) {
      return reinterpret(buffer, size, offset, false);
    },

    _reinterpretUntilZeros(buffer, size, offset) {
      const ab = look(buffer);
      if (ab === undefined) {
        bufferArgument('reinterpretUntilZeros', buffer);
        return raw._reinterpretUntilZeros(buffer, size, offset);
      }
      const at = offsetOf('reinterpretUntilZeros', offset, 2);
      if (seen.data + at === 0) return raw._reinterpretUntilZeros(buffer, size, at);
      const unit = countArgument('reinterpretUntilZeros', size, 1, 'unit size', UINT32_MAX);
      proveScan('reinterpretUntilZeros', buffer, ab, at, unit, SCAN_LIMIT, 'memory');
      markOwned(buffer, ab);
      return handOut(raw._reinterpretUntilZeros(buffer, unit, at));
    },
  };

  // The view readPointer is about to make: `n` bytes where the slot at
  // offset `at` from `buffer` points.
  function proveTarget(buffer, at, stored, n) {
    const slotText = () => hex(raw.hexAddress(buffer, at));
    deadPointers.refuseToFollow('readPointer', stored, slotText);
    if (n === 0) return;
    const room = deadPointers.roomAt(stored);
    if (room !== undefined && n > room) {
      throw new RangeError(
        `readPointer: ${bytes(n)} at ${hexOf(stored)}, where the pointer at ${slotText()} points, run ` +
          `${bytes(n - room)} past the end of the Buffer's memory (${bytes(room)} from there)`);
    }
    deadPointers.refuse('readPointer', stored, n);
    const reached = stored + n > TOP ? 0 : probe.readable(stored, n);
    if (reached < n) {
      throw new RangeError(
        `readPointer: ${bytes(n)} at ${hexOf(stored)}, where the pointer at ${slotText()} points, ` +
          `${n === 1 ? 'is' : 'are'} not mapped readable`);
    }
  }

  // The checked _reinterpret; with `lazyOverRaw`, a view over raw memory is
  // made without proof (the layer's guard proves each access to it).
  function reinterpret(buffer, size, offset, lazyOverRaw) {
    const ab = look(buffer);
    if (ab === undefined) {
      bufferArgument('reinterpret', buffer);
      return raw._reinterpret(buffer, size, offset);
    }
    const at = offsetOf('reinterpret', offset, 2);
    if (seen.data + at === 0) return raw._reinterpret(buffer, size, at);
    const n = countArgument('reinterpret', size, 1, 'length');
    if (!(lazyOverRaw && isRaw(buffer, ab))) prove('reinterpret', buffer, ab, at, n, READ);
    markOwned(buffer, ab);
    return handOut(raw._reinterpret(buffer, n, at));
  }

  layers.set(functions, () => createLayer(functions));

  // What bytewell/checked/layout runs the layout API on (see layerFor).
  function createLayer(checkedFunctions) {
    // The access the guard proved last: an error a function of the core
    // raises at that very place names the layer's operation and field.
    const last = { buffer: null, offset: 0, where: '' };

    function guard(buffer, byteOffset, byteLength, isWrite, where) {
      last.buffer = buffer;
      last.offset = byteOffset;
      last.where = where;
      const ab = look(buffer);
      if (ab === undefined) return;
      memory.proveAccess(where, buffer, ab, byteOffset, byteLength, isWrite ? WRITE : READ);
    }

    // The layer's views over raw memory prove nothing when made: the guard
    // proves every access to them, field by field. Over memory JavaScript
    // owns, the view must lie inside it, as with the checked _reinterpret.
    function viewOver(buffer, size, offset) {
      return reinterpret(buffer, size, offset, true);
    }

    const own = { ...checkedFunctions, _reinterpret: viewOver };
    const core = {};
    for (const key of Object.keys(raw)) {
      const fn = own[key];
      if (typeof raw[key] !== 'function' || fn === undefined) {
        core[key] = raw[key];
        continue;
      }
      core[key] = function (buffer, offset) {
        const here = buffer === last.buffer && offset === last.offset ? last.where : null;
        last.buffer = null;
        if (here === null) return apply(fn, undefined, arguments);
        try {
          return apply(fn, undefined, arguments);
        } catch (error) {
          throw renamed(error, here);
        }
      };
    }
    return { core, guard };
  }

  const checked = {};
  for (const key of Object.keys(raw)) {
    const value = raw[key];
    if (typeof value === 'function' && Object.prototype.hasOwnProperty.call(functions, key)) {
      const fn = functions[key];
      // Like the add-on's own functions: no name, no declared parameters.
      Object.defineProperty(fn, 'name', { value: '' });
      Object.defineProperty(fn, 'length', { value: 0 });
      checked[key] = fn;
    } else {
      checked[key] = value;
    }
  }
  checkedObjects.add(checked);
  layerOf.set(checked, layers.get(functions));
  return checked;
}

// An error of a checked function, led by the operation's name, led instead
// by the layer's operation and field (`where`). Errors of the raw
// functions, and of anything else, pass unchanged.
function renamed(error, where) {
  if (!(error instanceof Error) || !CHECKED_ERROR.has(error.constructor)) return error;
  const match = /^[A-Za-z]+: /.exec(error.message);
  if (match === null || !OPERATIONS.has(match[0].slice(0, -2))) return error;
  const again = new error.constructor(`${where}: ${error.message.slice(match[0].length)}`);
  return again;
}
const CHECKED_ERROR = new Set([Error, TypeError, RangeError]);
const OPERATIONS = new Set([
  'readObject', 'writeObject', 'readPointer', 'writePointer', 'readInt64', 'writeInt64', 'readUInt64',
  'writeUInt64', 'readCString', 'reinterpret', 'reinterpretUntilZeros',
]);

const layers = new WeakMap();
const layerOf = new WeakMap();

// The layout API's core and guard over a checked object: the checked
// functions, with views over an address made without a proof (the guard
// proves each access), and errors raised where the guard stood named by
// the layer's operation and field.
function layerFor(checked) {
  const make = layerOf.get(checkedFor(checked));
  let layer = make.layer;
  if (layer === undefined) {
    layer = make();
    make.layer = layer;
  }
  return layer;
}

// One checked object per raw module object.
function checkedFor(raw) {
  if (checkedObjects.has(raw)) return raw;
  let checked = checkedOf.get(raw);
  if (checked === undefined) {
    checked = createChecked(raw);
    checkedOf.set(raw, checked);
  }
  return checked;
}

module.exports = { checkedFor, layerFor, isChecked: (object) => checkedObjects.has(object) };

'use strict';
// The checked module object: the raw module's keys in the raw order, the
// same values, and in place of each function one that proves its memory
// and its arguments first and then calls the raw function with the
// arguments exactly as given. The raw module object is never changed.
const { loadProbe } = require('./probe');
const { offsetArgument, countArgument, bufferArgument } = require('./arguments');
const { createMemory, READ, WRITE } = require('./memory');
const { createDeadPointers, hexOf } = require('./dead-pointers');
const { createObjectSlots } = require('./object-slots');
const { bytes, hex } = require('./describe');

const SCAN_LIMIT = 1073741823;
const UINT32_MAX = 2 ** 32 - 1;
const TOP = 2 ** 53;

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
  const { prove, proveScan, handOut, markOwned, rawRecord } = memory;

  // Whether offset `at` from `buffer` is the address 0, asking the add-on
  // only where the offset leaves the Buffer's own bytes.
  function isNullAt(buffer, at) {
    const start = buffer.byteOffset + at;
    if (start >= 0 && start < buffer.buffer.byteLength) return false;
    return raw.address(buffer, at) === 0;
  }

  // writeInt64, readUInt64 and writeUInt64: 8 bytes at the address. (The
  // checked readInt64, the benchmarked one, is written out.)
  function eightBytes(name, access) {
    const rawFunction = raw[name];
    return function (buffer, offset, value) {
      if (!ArrayBuffer.isView(buffer)) {
        bufferArgument(name, buffer);
        return rawFunction(buffer, offset, value);
      }
      prove(name, buffer, offsetArgument(name, offset, 1), 8, access);
      return rawFunction(buffer, offset, value);
    };
  }

  const functions = {
    address(buffer, offset) {
      if (!ArrayBuffer.isView(buffer)) {
        bufferArgument('address', buffer);
        return raw.address(buffer, offset);
      }
      if (offset !== undefined && !(typeof offset === 'number' && Number.isInteger(offset))) {
        offsetArgument('address', offset, 1);
      }
      const result = raw.address(buffer, offset);
      // An address handed to C code may come back as a pointer: a view
      // made there of this Buffer's ArrayBuffer is still JavaScript's.
      markOwned(buffer);
      deadPointers.alive(result);
      return result;
    },

    hexAddress(buffer, offset) {
      if (!ArrayBuffer.isView(buffer)) {
        bufferArgument('hexAddress', buffer);
        return raw.hexAddress(buffer, offset);
      }
      offsetArgument('hexAddress', offset, 1);
      const result = raw.hexAddress(buffer, offset);
      markOwned(buffer);
      return result;
    },

    isNull(buffer, offset) {
      if (ArrayBuffer.isView(buffer)) offsetArgument('isNull', offset, 1);
      else bufferArgument('isNull', buffer);
      return raw.isNull(buffer, offset);
    },

    readObject(buffer, offset) {
      if (!ArrayBuffer.isView(buffer)) {
        bufferArgument('readObject', buffer);
        return raw.readObject(buffer, offset);
      }
      const at = offsetArgument('readObject', offset, 1);
      if (prove('readObject', buffer, at, 24, READ)) slots.refuseUnwritten('readObject', buffer, at);
      return raw.readObject(buffer, offset);
    },

    _writeObject(buffer, offset, value) {
      if (!ArrayBuffer.isView(buffer)) {
        bufferArgument('writeObject', buffer);
        return raw._writeObject(buffer, offset, value);
      }
      const at = offsetArgument('writeObject', offset, 1);
      if (prove('writeObject', buffer, at, 24, WRITE) && isObjectValue(value)) {
        slots.refuseUnwritten('writeObject', buffer, at);
      }
      return raw._writeObject(buffer, offset, value);
    },

    readPointer(buffer, offset, length) {
      if (!ArrayBuffer.isView(buffer)) {
        bufferArgument('readPointer', buffer);
        return raw.readPointer(buffer, offset, length);
      }
      const at = offsetArgument('readPointer', offset, 1);
      if (!prove('readPointer', buffer, at, 8, READ)) return raw.readPointer(buffer, offset, length);
      const n = countArgument('readPointer', length, 2, 'length');
      const stored = Number(raw.readUInt64(buffer, offset));
      if (stored !== 0) proveTarget(buffer, at, stored, n);
      const view = raw.readPointer(buffer, offset, length);
      return stored === 0 ? view : handOut(view);
    },

    _writePointer(buffer, offset, value, retain) {
      if (!ArrayBuffer.isView(buffer)) {
        bufferArgument('writePointer', buffer);
        return Reflect.apply(raw._writePointer, undefined, arguments);
      }
      const at = offsetArgument('writePointer', offset, 1);
      const proven = prove('writePointer', buffer, at, 8, WRITE);
      const result = Reflect.apply(raw._writePointer, undefined, arguments);
      if (proven && ArrayBuffer.isView(value)) {
        const target = raw.address(value);
        if (rawRecord(value) === null) {
          markOwned(value);
          if (arguments.length === 4 && retain === true) {
            deadPointers.forget(target);
          } else {
            deadPointers.remember(target, value.buffer.byteLength - value.byteOffset, value.buffer);
          }
        } else {
          deadPointers.forget(target);
        }
      }
      return result;
    },

    readInt64(buffer, offset) {
      if (!ArrayBuffer.isView(buffer)) {
        bufferArgument('readInt64', buffer);
        return raw.readInt64(buffer, offset);
      }
      const at = offset === undefined ? 0
        : typeof offset === 'number' && Number.isInteger(offset) ? offset
          : offsetArgument('readInt64', offset, 1);
      prove('readInt64', buffer, at, 8, READ);
      return raw.readInt64(buffer, offset);
    },

    writeInt64: eightBytes('writeInt64', WRITE),
    readUInt64: eightBytes('readUInt64', READ),
    writeUInt64: eightBytes('writeUInt64', WRITE),

    readCString(buffer, offset) {
      if (!ArrayBuffer.isView(buffer)) {
        bufferArgument('readCString', buffer);
        return raw.readCString(buffer, offset);
      }
      proveScan('readCString', buffer, offsetArgument('readCString', offset, 1), 1, Infinity, 'string');
      return raw.readCString(buffer, offset);
    },

    _reinterpret(buffer, size, offset) {
      if (!ArrayBuffer.isView(buffer)) {
        bufferArgument('reinterpret', buffer);
        return raw._reinterpret(buffer, size, offset);
      }
      const at = offsetArgument('reinterpret', offset, 2);
      if (isNullAt(buffer, at)) return raw._reinterpret(buffer, size, offset);
      const n = countArgument('reinterpret', size, 1, 'length');
      prove('reinterpret', buffer, at, n, READ);
      if (rawRecord(buffer) === null) markOwned(buffer);
      return handOut(raw._reinterpret(buffer, size, offset));
    },

    _reinterpretUntilZeros(buffer, size, offset) {
      if (!ArrayBuffer.isView(buffer)) {
        bufferArgument('reinterpretUntilZeros', buffer);
        return raw._reinterpretUntilZeros(buffer, size, offset);
      }
      const at = offsetArgument('reinterpretUntilZeros', offset, 2);
      if (isNullAt(buffer, at)) return raw._reinterpretUntilZeros(buffer, size, offset);
      const unit = countArgument('reinterpretUntilZeros', size, 1, 'unit size', UINT32_MAX);
      proveScan('reinterpretUntilZeros', buffer, at, unit, SCAN_LIMIT, 'memory');
      if (rawRecord(buffer) === null) markOwned(buffer);
      return handOut(raw._reinterpretUntilZeros(buffer, size, offset));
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
          'are not mapped readable');
    }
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
  return checked;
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

module.exports = { checkedFor, isChecked: (object) => checkedObjects.has(object) };

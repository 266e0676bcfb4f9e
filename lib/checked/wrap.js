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
const { CheckedRangeError } = require('../layout/model/errors.js');
const { loadProbe } = require('./probe');
const { offsetArgument, countArgument, bufferArgument } = require('./arguments');
const { createMemory, READ, WRITE, TOP } = require('./memory');
const { createDeadPointers, hexOf } = require('./dead-pointers');
const { createObjectSlots } = require('./object-slots');
const { bytes, hex } = require('./describe');
const { classifyMemoryWith } = require('../layout/access/memory.js');

const SCAN_LIMIT = 1073741823;
const UINT32_MAX = 2 ** 32 - 1;

// Taken at load, so that a patched prototype never runs inside a call.
const apply = Reflect.apply;
const { isInteger } = Number;
const FunctionFromSource = Function;

const checkedObjects = new WeakSet();
const checkedOf = new WeakMap();

// A row's width, where it is not a Number of bytes at the offset:
//  - NONE: no byte is touched (the functions that give the address itself);
//  - countAt(index, what, max): the count argument `index`, an integral
//    Number from 0 to `max`, passed on in its place. At the address 0 the
//    raw function answers first, with the argument as given (it refuses the
//    null address before it converts the count);
//  - scanUntil(unit, limit, what): every byte up to and including the first
//    unit of `unit` zero bytes (a Number, or a countAt() of its own) that
//    the raw scan finds below `limit`.
const NONE = null;
function countAt(index, what, max = Number.MAX_SAFE_INTEGER) {
  return { index, what, max };
}
function scanUntil(unit, limit, what) {
  return { unit, limit, what };
}

// What a row's `call` is given in place of the retain flag when the caller
// passed no fourth argument, or more than four.
const NO_FLAG = Symbol('no retain flag');

// One row for each raw function. The caller's Buffer is argument 0;
// `offset` says which argument is the offset, and the other one of 1 and 2
// (a value, a length or a size) is `other`. `width` and `access` say what
// is proven at the offset. `call` is the raw call the checked function
// makes, with the proven Buffer, offset (`at`) and `other` in their places;
// each row's call site is its own, so the call to the add-on stays direct.
// `op` names the operation in errors (the key without its underscore).
// The special cases are hooks, run once the proof passed (never at the
// address 0, where the raw function's own refusal answers):
//  - owns: the Buffer's address is handed on, so its memory is
//    JavaScript's (markOwned) before the raw call;
//  - before(k, buffer, ab, at, other): before the raw call; returns what is
//    passed as `other`;
//  - after(k, other): after the raw call;
//  - fromCopy: in place of the raw call, k.follow(other) makes the view
//    of the value that `before` read once from the slot (k.stored), so
//    the pointer proven is the pointer followed;
//  - handsOut: the result is a view over an address (handOut);
//  - retainFlag: the raw function counts argument 3 only when exactly four
//    arguments are passed; `call` is given NO_FLAG for any other count.
// The values of writeInt64 and writeUInt64 (a Number or a String) are
// passed as they are: the raw functions convert no other value, so no
// getter runs.
const TABLE = [
  // An address handed to C code may come back as a pointer: a view made
  // there of this Buffer's ArrayBuffer is still JavaScript's.
  { key: 'address', offset: 1, width: NONE, owns: true, call: (m, b, at) => m.address(b, at) },
  { key: 'hexAddress', offset: 1, width: NONE, owns: true, call: (m, b, at) => m.hexAddress(b, at) },
  { key: 'isNull', offset: 1, width: NONE, call: (m, b, at) => m.isNull(b, at) },
  {
    key: 'readObject',
    offset: 1,
    width: 24,
    access: READ,
    before: writtenSlot,
    call: (m, b, at) => m.readObject(b, at),
  },
  {
    key: '_writeObject',
    offset: 1,
    width: 24,
    access: WRITE,
    before: writtenSlotUnderObject,
    call: (m, b, at, value) => m._writeObject(b, at, value),
  },
  {
    key: 'readPointer',
    offset: 1,
    width: 8,
    access: READ,
    before: pointedAt,
    fromCopy: true,
    handsOut: true,
    call: (m, b, at, length) => m.readPointer(b, at, length),
  },
  {
    key: '_writePointer',
    offset: 1,
    width: 8,
    access: WRITE,
    after: rememberTarget,
    retainFlag: true,
    call: (m, b, at, value, retain) =>
      retain === NO_FLAG ? m._writePointer(b, at, value) : m._writePointer(b, at, value, retain),
  },
  { key: 'readInt64', offset: 1, width: 8, access: READ, call: (m, b, at) => m.readInt64(b, at) },
  { key: 'writeInt64', offset: 1, width: 8, access: WRITE, call: (m, b, at, value) => m.writeInt64(b, at, value) },
  { key: 'readUInt64', offset: 1, width: 8, access: READ, call: (m, b, at) => m.readUInt64(b, at) },
  { key: 'writeUInt64', offset: 1, width: 8, access: WRITE, call: (m, b, at, value) => m.writeUInt64(b, at, value) },
  {
    key: 'readCString',
    offset: 1,
    width: scanUntil(1, Infinity, 'string'),
    access: READ,
    call: (m, b, at) => m.readCString(b, at),
  },
  {
    key: '_reinterpret',
    offset: 2,
    width: countAt(1, 'length'),
    access: READ,
    owns: true,
    handsOut: true,
    call: (m, b, at, length) => m._reinterpret(b, length, at),
  },
  {
    key: '_reinterpretUntilZeros',
    offset: 2,
    access: READ,
    owns: true,
    handsOut: true,
    width: scanUntil(countAt(1, 'unit size', UINT32_MAX), SCAN_LIMIT, 'memory'),
    call: (m, b, at, unit) => m._reinterpretUntilZeros(b, unit, at),
  },
].map(prepare);

// A row with what its width says taken apart: `count` (a countAt(), of the
// width or of a scan's unit), `scan`, and `overRaw` (a width from an
// argument is proven over raw memory too).
function prepare(row) {
  const { width } = row;
  const scan = width !== NONE && width.limit !== undefined ? width : undefined;
  const counted = scan === undefined ? width : scan.unit;
  const count = counted !== NONE && typeof counted === 'object' ? counted : undefined;
  return { op: row.key.replace(/^_/, ''), scan, count, overRaw: true, ...row };
}

const REINTERPRET = TABLE.find((row) => row.key === '_reinterpret');

// The hooks. `k` holds what a checked object works with: raw, probe,
// memory, slots, deadPointers.

function writtenSlot(k, buffer, _ab, at, other) {
  k.slots.refuseUnwritten('readObject', buffer, at);
  return other;
}

// Only an object value makes the raw function read the slot.
function writtenSlotUnderObject(k, buffer, _ab, at, value) {
  if (value === null || typeof value === 'object' || typeof value === 'function') {
    k.slots.refuseUnwritten('writeObject', buffer, at);
  }
  return value;
}

// readPointer's bound: the view it makes, `n` bytes where the slot points.
function pointedAt(k, buffer, ab, at, length) {
  const n = countArgument('readPointer', length, 2, 'length');
  // The slot's own Buffer is alive: memory under it has an owner again,
  // also where the slot points into itself.
  k.memory.markOwned(buffer, ab);
  // The one read of the slot.
  const value = k.raw.readUInt64(buffer, at);
  k.stored = value;
  const stored = Number(value);
  if (stored === 0) return n;
  const { deadPointers } = k;
  const slotText = () => hex(k.raw.hexAddress(buffer, at));
  deadPointers.refuseToFollow('readPointer', stored, slotText);
  if (n === 0) return n;
  const room = deadPointers.roomAt(stored);
  if (room !== undefined && n > room) {
    throw new CheckedRangeError(
      `readPointer: ${bytes(n)} at ${hexOf(stored)}, where the pointer at ${slotText()} points, run ` +
        `${bytes(n - room)} past the end of the Buffer's memory (${bytes(room)} from there)`,
    );
  }
  deadPointers.refuse('readPointer', stored, n);
  const reached = stored + n > TOP ? 0 : k.probe.readable(stored, n);
  if (reached < n) {
    throw new CheckedRangeError(
      `readPointer: ${bytes(n)} at ${hexOf(stored)}, where the pointer at ${slotText()} points, ` +
        `${n === 1 ? 'is' : 'are'} not mapped readable`,
    );
  }
  return n;
}

// writePointer's target: a pointer into memory JavaScript owns is
// remembered, so that following it once that memory is collected is
// refused; one to raw memory ends the record at its address.
function rememberTarget(k, value) {
  const { memory, deadPointers } = k;
  const valueBuffer = memory.look(value);
  if (valueBuffer === undefined) return;
  const { seen } = memory;
  const target = seen.data;
  if (memory.isRaw(value, valueBuffer)) {
    deadPointers.forget(target);
  } else if (seen.size > 0) {
    memory.markOwned(value, valueBuffer);
    deadPointers.remember(target, seen.base, seen.size, valueBuffer);
  }
}

// The checked function of `row`: a closure over the row's fields and over
// `k`, what a checked object works with. It names nothing outside itself:
// compiledPerRow() compiles it again for each row.
function checkedFunctionOf(row, k) {
  const { raw, look, seen, prove, proveScan, handOut, markOwned, isRaw } = k;
  const { offsetArgument, countArgument, bufferArgument, isInteger, NONE, NO_FLAG } = k;
  const { op, call, width, access, count, scan, owns, before, after, fromCopy, handsOut, overRaw } = row;
  const offsetIndex = row.offset;
  const offsetFirst = offsetIndex === 1;
  const fixed = typeof width === 'number';
  const hooked = owns || before !== undefined || after !== undefined || handsOut;
  // No hook and no count, at argument 1: the raw call follows the proof
  // whether it passed or met the address 0.
  const plain = offsetFirst && !hooked && count === undefined && width !== NONE;

  function offsetOf(given) {
    return typeof given === 'number' && isInteger(given) ? given : offsetArgument(op, given, offsetIndex);
  }

  // No typed array or DataView: the raw function refuses it.
  function unlooked(buffer, first, second, flag) {
    bufferArgument(op, buffer);
    return offsetFirst ? call(raw, buffer, first, second, flag) : call(raw, buffer, second, first, flag);
  }

  // Every row but the plain ones, once the Buffer was looked at.
  function proveAndAct(buffer, ab, first, second, flag) {
    const at = offsetOf(offsetFirst ? first : second);
    let other = offsetFirst ? second : first;
    if (count !== undefined) {
      if (seen.data + at === 0) return call(raw, buffer, at, other, flag);
      other = countArgument(op, other, count.index, count.what, count.max);
    }
    if (fixed) {
      if (!prove(op, buffer, ab, at, width, access)) return call(raw, buffer, at, other, flag);
    } else if (scan !== undefined) {
      const unit = count === undefined ? scan.unit : other;
      if (proveScan(op, buffer, ab, at, unit, scan.limit, scan.what) < 0) return call(raw, buffer, at, other, flag);
    } else if (count !== undefined && (overRaw || !isRaw(buffer, ab))) {
      prove(op, buffer, ab, at, other, access);
    }
    if (owns) markOwned(buffer, ab);
    if (before !== undefined) other = before(k, buffer, ab, at, other);
    const result = fromCopy ? k.follow(other) : call(raw, buffer, at, other, flag);
    if (after !== undefined) after(k, other);
    return handsOut ? handOut(result) : result;
  }

  // Small, so that callers inline it.
  const checkedCall = (buffer, first, second, flag) => {
    const ab = look(buffer);
    if (ab === undefined) return unlooked(buffer, first, second, flag);
    if (!plain) return proveAndAct(buffer, ab, first, second, flag);
    const at = offsetOf(first);
    if (fixed) prove(op, buffer, ab, at, width, access);
    else proveScan(op, buffer, ab, at, scan.unit, scan.limit, scan.what);
    return call(raw, buffer, at, second, flag);
  };
  if (!row.retainFlag) return checkedCall;
  return function (buffer, offset, value, retain) {
    return checkedCall(buffer, offset, value, arguments.length === 4 ? retain : NO_FLAG);
  };
}

// A copy of checkedFunctionOf of its own, so that the engine keeps separate
// feedback for each row and every call site in it stays monomorphic (as the
// layout layer compiles each struct's maker). Where the host forbids code
// generation from strings, the one function serves every row.
const FACTORY_SOURCE = `return ${checkedFunctionOf}`;
function compiledPerRow() {
  try {
    return new FunctionFromSource(FACTORY_SOURCE)();
  } catch (error) {
    if (error instanceof EvalError) return checkedFunctionOf;
    throw error;
  }
}

function createChecked(raw) {
  const probe = loadProbe();
  const deadPointers = createDeadPointers(probe);
  const memory = createMemory({ raw, probe, deadPointers });
  const slots = createObjectSlots({ raw, probe });
  const k = {
    ...memory,
    raw,
    probe,
    memory,
    slots,
    deadPointers,
    // What readPointer read of its slot, and the view it then makes: as
    // the raw readPointer makes it (the same function of the add-on), over
    // an address below 2^53; else from the probe's own slot, outside
    // JavaScript's memory, holding the value.
    stored: 0,
    follow(length) {
      const { stored } = this;
      if (typeof stored === 'number' && stored !== 0) return raw._reinterpret(raw.NULL, length, stored);
      if (this.copy === null) this.copy = raw._reinterpret(raw.NULL, 8, probe.pointerSlot);
      raw.writeUInt64(this.copy, 0, stored);
      return raw.readPointer(this.copy, 0, length);
    },
    copy: null,
    offsetArgument,
    countArgument,
    bufferArgument,
    isInteger,
    NONE,
    NO_FLAG,
  };
  const checkedFunction = (row) => compiledPerRow()(row, k);

  const functions = {};
  for (const row of TABLE) functions[row.key] = checkedFunction(row);

  const checked = {};
  for (const key of Object.keys(raw)) {
    const value = raw[key];
    if (typeof value === 'function' && Object.hasOwn(functions, key)) {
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
  // The layer's memory over raw memory is proven at every access, whoever
  // made its Buffer: the checked functions, fromAddress, bufferOf.
  classifyMemoryWith(memory.layoutMemoryIsRaw);
  // The layer's views over raw memory prove nothing when made: the guard
  // proves every access to them, field by field. Over memory JavaScript
  // owns, the view must lie inside it, as with the checked _reinterpret.
  const viewOver = () => checkedFunction({ ...REINTERPRET, overRaw: false });
  layerOf.set(checked, () => createLayer(raw, memory, { ...functions, _reinterpret: viewOver() }));
  return checked;
}

// What bytewell/checked/layout runs the layout API on (see layerFor).
function createLayer(raw, memory, own) {
  // The access the guard proved last: an error a function of the core
  // raises at that very place names the layer's operation and field.
  const last = { buffer: null, offset: 0, length: 0, where: '' };
  // The Buffer is dropped at the end of the task at the latest, so that the
  // layer keeps no memory alive.
  let dropping = false;
  const drop = () => {
    dropping = false;
    last.buffer = null;
  };
  const noteBuffer = (buffer) => {
    last.buffer = buffer;
    if (!dropping) {
      dropping = true;
      queueMicrotask(drop);
    }
  };

  function guard(buffer, byteOffset, byteLength, isWrite, where) {
    noteBuffer(buffer);
    last.offset = byteOffset;
    last.length = byteLength;
    last.where = where;
    const ab = memory.look(buffer);
    if (ab === undefined) return;
    memory.proveAccess(where, buffer, ab, byteOffset, byteLength, isWrite ? WRITE : READ);
  }
  // A field over memory the layer need not prove, about to call a function
  // of the core.
  guard.note = (buffer, byteOffset, byteLength, where) => {
    noteBuffer(buffer);
    last.offset = byteOffset;
    last.length = byteLength;
    last.where = where;
  };
  // The offset of the first all-zero unit below `limit` at `address` (or
  // `limit`), every byte before it proven readable.
  guard.scan = (address, unit, limit, where) => {
    last.buffer = null;
    const ab = memory.look(raw.NULL);
    return memory.proveScan(where, raw.NULL, ab, address, unit, limit, 'memory');
  };

  const core = {};
  for (const key of Object.keys(raw)) {
    const fn = own[key];
    if (typeof raw[key] !== 'function' || fn === undefined) {
      core[key] = raw[key];
      continue;
    }
    const byAddress = key === 'readCString';
    core[key] = function (buffer, offset) {
      const slot = last.buffer;
      last.buffer = null;
      if (slot === null) return apply(fn, undefined, arguments);
      const here = buffer === slot && offset === last.offset ? last.where : null;
      if (here === null && !(byAddress && buffer === raw.NULL)) return apply(fn, undefined, arguments);
      const { offset: from, length, where } = last;
      try {
        return apply(fn, undefined, arguments);
      } catch (error) {
        // A string read at the address a proven pointer slot holds.
        if (here === null && !holds(slot, from, length, offset)) throw error;
        throw renamed(error, here === null ? where : here);
      }
    };
  }
  // Whether one of the pointer slots in `length` bytes at `from` holds
  // `address`, each read by the checked function.
  function holds(buffer, from, length, address) {
    for (let at = from; at + 8 <= from + length && at < from + 512; at += 8) {
      try {
        if (Number(own.readUInt64(buffer, at)) === address) return true;
      } catch {
        return false;
      }
    }
    return false;
  }
  return { core, guard };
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
// The operations that prove memory.
const OPERATIONS = new Set(TABLE.filter((row) => row.width !== NONE).map((row) => row.op));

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

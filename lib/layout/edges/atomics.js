'use strict';
// atomics(view): JavaScript's Atomics on the integer fields of a view, by
// field path, over the same bytes. Each field gets a typed array of one
// element over them, made on first use and made again when the memory
// behind the view has been replaced (a WebAssembly.Memory that grew).
const { LayoutRangeError, LayoutTypeError } = require('../model/errors.js');
const { placeOf, memberPlace } = require('./address.js');
const { memberAt, joined } = require('../model/path.js');

function isShared(buffer) {
  return typeof SharedArrayBuffer === 'function' && buffer instanceof SharedArrayBuffer;
}

function createAtomics(context) {
  const { core } = context;

  // The field's typed array and what a value for it must be, or a TypeError
  // naming the field.
  function fieldOf(view, typeName, path) {
    const label = `atomics ${typeName}`;
    const where = joined(label, path);
    const member = memberAt(placeOf('atomics', view).type, path, label);
    if (member.bitfield !== null) throw new LayoutTypeError(`${where}: a bitfield cannot be used atomically`);
    const { type } = member;
    const { access } = type;
    if (access === null || access.kind !== 'int')
      throw new LayoutTypeError(`${where}: ${type.name} is not an integer type`);
    if (!access.native) throw new LayoutTypeError(`${where}: ${type.name} is not in the machine's byte order`);
    const Typed = access.TypedArray;
    const bits = type.size * 8;
    let array = null;
    // Where a guard proves each operation: the field's place.
    let proven = null;
    const arrayOf = (op, isWrite) => {
      // A typed array over detached memory has length 0: look again.
      if (array === null || array.length !== 1) {
        const place = memberPlace('atomics', placeOf('atomics', view), path);
        if (core.address(place.memory, place.offset) % type.size !== 0) {
          throw new LayoutTypeError(`${where}: the field is not aligned to ${type.size} bytes`);
        }
        const { memory } = place;
        proven = context.guard !== null && place.raw ? place : null;
        array = new Typed(memory.buffer, memory.byteOffset + place.offset, 1);
      }
      if (proven !== null && op !== undefined) {
        context.guard(proven.memory, proven.offset, type.size, isWrite, `atomics.${op} ${joined(typeName, path)}`);
      }
      return array;
    };
    arrayOf();
    return {
      name: joined(typeName, path),
      wide: bits === 64,
      arrayOf,
      wideMin: -(2 ** (bits - 1)),
      wideMax: 2 ** bits,
      bigMin: -(1n << BigInt(bits - 1)),
      bigMax: (1n << BigInt(bits)) - 1n,
    };
  }

  return function atomics(view) {
    const place = placeOf('atomics', view);
    if (place.type === null || (place.type.kind !== 'struct' && place.type.kind !== 'union')) {
      throw new LayoutTypeError('atomics: expected a view of a struct or a union');
    }
    const fields = new Map();
    const field = (path) => {
      let found = fields.get(path);
      if (found === undefined) {
        found = fieldOf(view, place.type.name, path);
        fields.set(path, found);
      }
      return found;
    };
    // A value that fits the field's width, as either signedness: Atomics
    // itself would wrap anything else silently.
    const operand = (f, op, value) => {
      const where = `${op} ${f.name}`;
      if (f.wide) {
        let v = value;
        if (typeof v === 'number') {
          if (!Number.isInteger(v)) throw new LayoutRangeError(`${where}: ${v} is not an integer`);
          v = BigInt(v);
        } else if (typeof v !== 'bigint') {
          throw new LayoutTypeError(`${where}: expected a BigInt or a number`);
        }
        if (v < f.bigMin || v > f.bigMax) throw new LayoutRangeError(`${where}: ${value} does not fit in 64 bits`);
        return v;
      }
      if (typeof value !== 'number') throw new LayoutTypeError(`${where}: expected a number`);
      if (!Number.isInteger(value) || value < f.wideMin || value >= f.wideMax) {
        throw new LayoutRangeError(`${where}: ${value} is not an integer that fits in ${Math.log2(f.wideMax)} bits`);
      }
      return value;
    };
    const unary = (name, op) => (path) => op(field(path).arrayOf(name, false), 0);
    const binary = (name, op) => (path, value) => {
      const f = field(path);
      const v = operand(f, `atomics.${name}`, value);
      return op(f.arrayOf(name, true), 0, v);
    };
    const shared = (f, name) => {
      const array = f.arrayOf(name, false);
      if (!isShared(array.buffer)) {
        throw new LayoutTypeError(`atomics.${name} ${f.name}: the memory is not a SharedArrayBuffer`);
      }
      return array;
    };
    return Object.freeze({
      load: unary('load', Atomics.load),
      store: binary('store', Atomics.store),
      add: binary('add', Atomics.add),
      sub: binary('sub', Atomics.sub),
      and: binary('and', Atomics.and),
      or: binary('or', Atomics.or),
      xor: binary('xor', Atomics.xor),
      exchange: binary('exchange', Atomics.exchange),
      compareExchange(path, expected, replacement) {
        const f = field(path);
        const from = operand(f, 'atomics.compareExchange', expected);
        const to = operand(f, 'atomics.compareExchange', replacement);
        return Atomics.compareExchange(f.arrayOf('compareExchange', true), 0, from, to);
      },
      wait(path, value, timeoutMs = Infinity) {
        const f = field(path);
        const array = shared(f, 'wait');
        if (array.BYTES_PER_ELEMENT < 4) {
          throw new LayoutTypeError(`atomics.wait ${f.name}: only a 32- or 64-bit field can be waited on`);
        }
        const v = operand(f, 'atomics.wait', value);
        if (typeof timeoutMs !== 'number') {
          throw new LayoutTypeError(`atomics.wait ${f.name}: the timeout must be a number of milliseconds`);
        }
        // Atomics.wait takes only signed arrays: the same bytes as one.
        if (array instanceof Uint32Array) {
          return Atomics.wait(new Int32Array(array.buffer, array.byteOffset, 1), 0, v | 0, timeoutMs);
        }
        if (array instanceof BigUint64Array) {
          return Atomics.wait(new BigInt64Array(array.buffer, array.byteOffset, 1), 0, BigInt.asIntN(64, v), timeoutMs);
        }
        return Atomics.wait(array, 0, v, timeoutMs);
      },
      notify(path, count = Infinity) {
        const f = field(path);
        const array = shared(f, 'notify');
        if (array.BYTES_PER_ELEMENT < 4) {
          throw new LayoutTypeError(`atomics.notify ${f.name}: only a 32- or 64-bit field can be waited on`);
        }
        if (typeof count !== 'number' || !(count >= 0)) {
          throw new LayoutRangeError(`atomics.notify ${f.name}: the count must be a number of 0 or more`);
        }
        if (array instanceof Uint32Array)
          return Atomics.notify(new Int32Array(array.buffer, array.byteOffset, 1), 0, count);
        if (array instanceof BigUint64Array)
          return Atomics.notify(new BigInt64Array(array.buffer, array.byteOffset, 1), 0, count);
        return Atomics.notify(array, 0, count);
      },
    });
  };
}

module.exports = { createAtomics };

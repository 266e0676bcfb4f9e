'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { address, readInt64, writeInt64, readUInt64, writeUInt64, NULL } = require('../..');
const { symbolToNumber } = require('../support/host');
const { checkedPass, rawOnly } = require('../support/checked');

function withBytes(bigint, signed) {
  const buf = Buffer.alloc(8);
  if (signed) buf.writeBigInt64LE(bigint);
  else buf.writeBigUInt64LE(bigint);
  return buf;
}

test('reads give Numbers within 2^53 and decimal Strings beyond, both ways', () => {
  const signed = [
    [0n, 0],
    [1n, 1],
    [-1n, -1],
    [9007199254740991n, 9007199254740991],
    [9007199254740992n, 9007199254740992],
    [9007199254740993n, '9007199254740993'],
    [-9007199254740992n, -9007199254740992],
    [-9007199254740993n, '-9007199254740993'],
    [9223372036854775807n, '9223372036854775807'],
    [-9223372036854775808n, '-9223372036854775808'],
  ];
  for (const [value, expected] of signed) {
    assert.strictEqual(readInt64(withBytes(value, true)), expected, `int64 ${value}`);
  }
  const unsigned = [
    [0n, 0],
    [9007199254740992n, 9007199254740992],
    [9007199254740993n, '9007199254740993'],
    [9223372036854775808n, '9223372036854775808'],
    [18446744073709551615n, '18446744073709551615'],
  ];
  for (const [value, expected] of unsigned) {
    assert.strictEqual(readUInt64(withBytes(value, false)), expected, `uint64 ${value}`);
  }
  const allOnes = Buffer.alloc(8, 0xff);
  assert.strictEqual(readInt64(allOnes), -1);
  assert.strictEqual(readUInt64(allOnes), '18446744073709551615');
});

test('reads and writes use the offset, native byte order and no alignment', () => {
  const buf = Buffer.alloc(24);
  writeInt64(buf, 3, '0x0102030405060708');
  assert.deepStrictEqual([...buf.subarray(3, 11)], [8, 7, 6, 5, 4, 3, 2, 1]);
  assert.strictEqual(readInt64(buf, 3), '72623859790382856');
  writeInt64(buf, 3, 0x0a0b0c0d0e0f);
  assert.deepStrictEqual([...buf.subarray(3, 11)], [0xf, 0xe, 0xd, 0xc, 0xb, 0xa, 0, 0]);
  writeUInt64(buf.subarray(16), -5, 300);
  assert.strictEqual(buf.readBigUInt64LE(11), 300n);
  if (!checkedPass) assert.strictEqual(readUInt64(buf, '11'), 300);
});

test('Number values go through the signed 64-bit conversion', () => {
  const buf = Buffer.alloc(8);
  const cases = [
    // [value, stored as int64]
    [42, 42n],
    [-1, -1n],
    [1.9, 1n],
    [-1.9, -1n],
    [NaN, 0n],
    [Infinity, 0n],
    [-Infinity, 0n],
    [2 ** 53, 9007199254740992n],
    [-(2 ** 53), -9007199254740992n],
  ];
  for (const write of [writeInt64, writeUInt64]) {
    for (const [value, stored] of cases) {
      buf.fill(0xaa);
      assert.strictEqual(write(buf, 0, value), undefined);
      assert.strictEqual(buf.readBigInt64LE(), stored, `${write === writeInt64 ? 'int' : 'uint'} ${value}`);
    }
  }
  writeUInt64(buf, 0, -1);
  assert.strictEqual(readUInt64(buf), '18446744073709551615');
});

test('String values are converted with base detection, like the C library', () => {
  const cases = [
    // [text, int64 result or error kind, uint64 result or error kind]
    ['0', 0n, 0n],
    ['123', 123n, 123n],
    ['  -0x10', -16n, 18446744073709551600n],
    ['\t\n\v\f\r 7', 7n, 7n],
    ['+5', 5n, 5n],
    ['010', 8n, 8n],
    ['-010', -8n, 18446744073709551608n],
    ['08', 0n, 0n],
    ['0b101', 0n, 0n],
    ['0X1f', 31n, 31n],
    ['0xFFFFFFFFFFFFFFFF', 'range', 18446744073709551615n],
    ['12abc', 12n, 12n],
    ['1e3', 1n, 1n],
    ['0x', 0n, 0n],
    ['0X', 0n, 0n],
    ['-0x', 0n, 0n],
    ['12\u00003', 12n, 12n],
    ['9223372036854775807', 9223372036854775807n, 9223372036854775807n],
    ['9223372036854775808', 'range', 9223372036854775808n],
    ['-9223372036854775808', -9223372036854775808n, 9223372036854775808n],
    ['-9223372036854775809', 'range', 9223372036854775807n],
    ['18446744073709551615', 'range', 18446744073709551615n],
    ['18446744073709551616', 'range', 'range'],
    ['-18446744073709551616', 'range', 'range'],
    ['-18446744073709551615', 'range', 1n],
    ['-1', -1n, 18446744073709551615n],
    ['99999999999999999999999', 'range', 'range'],
    ['0000000000000000000000000000000000000000000000000000000000000000000000017', 15n, 15n],
    ['', 'digits', 'digits'],
    ['   ', 'digits', 'digits'],
    ['-', 'digits', 'digits'],
    ['+-1', 'digits', 'digits'],
    ['- 1', 'digits', 'digits'],
    ['abc', 'digits', 'digits'],
    ['\u00a01', 'digits', 'digits'],
    ['\u20021', 'digits', 'digits'],
    ['\u00001', 'digits', 'digits'],
  ];
  const buf = Buffer.alloc(8);
  for (const [write, name, column] of [
    [writeInt64, 'writeInt64', 1],
    [writeUInt64, 'writeUInt64', 2],
  ]) {
    for (const row of cases) {
      const text = row[0];
      const expected = row[column];
      const label = `${name}(${JSON.stringify(text)})`;
      buf.fill(0xaa);
      if (typeof expected === 'bigint') {
        assert.strictEqual(write(buf, 0, text), undefined, label);
        assert.strictEqual(buf.readBigUInt64LE(), BigInt.asUintN(64, expected), label);
        continue;
      }
      const message =
        expected === 'range'
          ? `${name}: input String numerical value out of range`
          : `${name}: no digits we found in input String`;
      assert.throws(() => write(buf, 0, text), { name: 'TypeError', message }, label);
      assert.strictEqual(buf.readBigUInt64LE(), 0xaaaaaaaaaaaaaaaan, `${label} stored nothing`);
    }
  }
});

test('values that are neither Number nor String are refused and nothing is stored', () => {
  const buf = Buffer.alloc(8, 0xaa);
  const values = [
    ['missing', []],
    ['undefined', [undefined]],
    ['null', [null]],
    ['true', [true]],
    ['a BigInt', [5n]],
    ['a Symbol', [Symbol('v')]],
    ['a String object', [new String('5')]],
    ['a Number object', [new Number(5)]],
    ['a plain object', [{ valueOf: () => 5 }]],
    ['a function', [() => 5]],
  ];
  for (const [write, name] of [
    [writeInt64, 'writeInt64'],
    [writeUInt64, 'writeUInt64'],
  ]) {
    for (const [label, rest] of values) {
      assert.throws(
        () => write(buf, 0, ...rest),
        {
          name: 'TypeError',
          message: `${name}: Number/String 64-bit value required`,
        },
        `${name} ${label}`,
      );
      assert.strictEqual(buf.readBigUInt64LE(), 0xaaaaaaaaaaaaaaaan);
    }
  }
});

test('the null address raises a TypeError for reads and for writes alike', () => {
  const buf = Buffer.alloc(8);
  const atZero = [
    [NULL, 0],
    [buf, -address(buf)],
  ];
  for (const [target, offset] of atZero) {
    assert.throws(() => readInt64(target, offset), {
      name: 'TypeError',
      message: 'readInt64: Cannot read from nullptr pointer',
    });
    assert.throws(() => readUInt64(target, offset), {
      name: 'TypeError',
      message: 'readUInt64: Cannot read from nullptr pointer',
    });
    // Before the value is looked at: an unacceptable value gives the same error.
    for (const value of [1, '1', undefined, Symbol('v')]) {
      assert.throws(() => writeInt64(target, offset, value), {
        name: 'TypeError',
        message: 'writeInt64: Cannot write to nullptr pointer',
      });
      assert.throws(() => writeUInt64(target, offset, value), {
        name: 'TypeError',
        message: 'writeUInt64: Cannot write to nullptr pointer',
      });
    }
  }
  assert.strictEqual(buf.readBigUInt64LE(), 0n);
});

test(
  'argument 0 and the offset are checked before the value',
  rawOnly('checked mode refuses such offsets before any conversion'),
  () => {
    for (const fn of [readInt64, writeInt64, readUInt64, writeUInt64]) {
      assert.throws(() => fn(), { name: 'TypeError', message: 'Buffer instance expected' });
      assert.throws(() => fn(new ArrayBuffer(8), Symbol('x'), Symbol('v')), {
        name: 'TypeError',
        message: 'Buffer instance expected',
      });
      assert.throws(() => fn(Buffer.alloc(8), Symbol('x'), Symbol('v')), {
        name: 'TypeError',
        message: symbolToNumber,
      });
    }
  },
);

test('every 64-bit value written as a String reads back unchanged', () => {
  const buf = Buffer.alloc(8);
  const values = [0n, 1n, 2n ** 53n, 2n ** 53n + 1n, 2n ** 63n - 1n, 12345678901234567n];
  for (const v of values) {
    for (const signed of [v, -v]) {
      writeInt64(buf, 0, String(signed));
      const read = readInt64(buf);
      assert.strictEqual(BigInt(read), signed);
      assert.strictEqual(typeof read, signed >= -(2n ** 53n) && signed <= 2n ** 53n ? 'number' : 'string');
    }
    writeUInt64(buf, 0, String(v + 2n ** 63n));
    assert.strictEqual(BigInt(readUInt64(buf)), v + 2n ** 63n);
  }
});

'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { address, hexAddress, isNull, NULL } = require('..');
const { symbolToNumber, bigintToNumber } = require('./support/host');

const BUFFER_EXPECTED = { name: 'TypeError', message: 'Buffer instance expected' };

test('offsets are converted by ToNumber and truncated to a signed 64-bit integer', () => {
  const buf = Buffer.alloc(10);
  const base = address(buf);
  const cases = [
    // [label, args after the Buffer, expected delta]
    ['missing', [], 0],
    ['0', [0], 0],
    ['undefined', [undefined], 0],
    ['null', [null], 0],
    ['false', [false], 0],
    ['true', [true], 1],
    ['NaN', [NaN], 0],
    ['a string that is no number', ['abc'], 0],
    ['1.9', [1.9], 1],
    ['-1.9', [-1.9], -1],
    ['Infinity', [Infinity], 0],
    ['-Infinity', [-Infinity], 0],
    ["'16'", ['16'], 16],
    ["'0x10'", ['0x10'], 16],
    ["' 8 '", [' 8 '], 8],
    ['an object with valueOf', [{ valueOf: () => 3 }], 3],
    ['far past the end', [1000000], 1000000],
    ['negative', [-64], -64],
    ['extra arguments ignored', [2, 'x', {}], 2],
  ];
  for (const [label, rest, delta] of cases) {
    assert.strictEqual(address(buf, ...rest), base + delta, label);
  }
});

test('the offset of a view is its own first byte', () => {
  const big = Buffer.alloc(64);
  assert.strictEqual(address(big.subarray(24)), address(big) + 24);
  assert.strictEqual(address(big.subarray(24), -24), address(big));
});

test('hexAddress is always 16 upper-case digits and agrees with address', () => {
  const buf = Buffer.alloc(8);
  for (const offset of [0, 1, 255, 4096, -1]) {
    const hex = hexAddress(buf, offset);
    assert.match(hex, /^[0-9A-F]{16}$/);
    assert.strictEqual(BigInt('0x' + hex), BigInt(address(buf)) + BigInt(offset));
  }
  const cases = [
    [0, '0000000000000000'],
    [-1, 'FFFFFFFFFFFFFFFF'],
    [1, '0000000000000001'],
    [0xabcdef, '0000000000ABCDEF'],
    [-0x10, 'FFFFFFFFFFFFFFF0'],
    [2 ** 53, '0020000000000000'],
  ];
  for (const [offset, hex] of cases) {
    assert.strictEqual(hexAddress(NULL, offset), hex, String(offset));
  }
});

test('the null Buffer and offsets that wrap around the address space', () => {
  assert.strictEqual(address(NULL), 0);
  assert.strictEqual(isNull(NULL), true);
  assert.strictEqual(isNull(NULL, 1), false);
  assert.strictEqual(hexAddress(NULL), '0000000000000000');
  // 2^64 - 1 rounds to the nearest double, 2^64.
  assert.strictEqual(BigInt(address(NULL, -1)), 18446744073709551616n);
  assert.strictEqual(address(NULL, 2 ** 53), 2 ** 53);
  assert.strictEqual(address(NULL, 2 ** 53 + 2), 2 ** 53 + 2);

  const buf = Buffer.alloc(4);
  const base = address(buf);
  assert.ok(base > 0 && base < 2 ** 53);
  assert.strictEqual(isNull(buf), false);
  assert.strictEqual(isNull(buf, -base), true);
  assert.strictEqual(hexAddress(buf, -base), '0000000000000000');
  assert.strictEqual(address(buf, -base), 0);
});

test('argument 0 must be a Buffer, checked before the offset is converted', () => {
  for (const fn of [address, hexAddress, isNull]) {
    assert.throws(() => fn(), BUFFER_EXPECTED);
    for (const bad of [undefined, null, {}, 42, 'buf', new ArrayBuffer(8), new Uint8Array(8).buffer]) {
      assert.throws(() => fn(bad), BUFFER_EXPECTED);
      assert.throws(() => fn(bad, Symbol('offset')), BUFFER_EXPECTED);
    }
  }
});

test('other ArrayBuffer views pass the Buffer check', () => {
  // The host's Buffer check accepts every ArrayBuffer view. A typed array
  // reports its own first byte; a DataView then fails when its address is
  // taken, since it is no typed array.
  const u32 = new Uint32Array(4);
  assert.strictEqual(address(u32.subarray(1)), address(Buffer.from(u32.buffer)) + 4);
  assert.throws(() => address(new DataView(new ArrayBuffer(8))), {
    name: 'Error',
    message: 'Invalid argument',
  });
});

test('an offset whose conversion throws raises that exception unchanged', () => {
  const buf = Buffer.alloc(8);
  for (const fn of [address, hexAddress, isNull]) {
    assert.throws(() => fn(buf, Symbol('x')), {
      name: 'TypeError',
      message: symbolToNumber,
    });
    assert.throws(() => fn(buf, 1n), {
      name: 'TypeError',
      message: bigintToNumber,
    });
    const thrown = new RangeError('from valueOf');
    assert.throws(() => fn(buf, { valueOf() { throw thrown; } }), (e) => e === thrown);
    // Even a non-object thrown value reaches the caller as it was.
    assert.throws(() => fn(buf, { valueOf() { throw 7; } }), (e) => e === 7);
  }
});

test('a throwing offset conversion records nothing in the registry', () => {
  const { buildFixture } = require('./support/fixtures');
  const probe = buildFixture('probe').module;
  const { instance } = require('..');
  const fresh = Buffer.alloc(32);
  const before = probe.stats(instance).entries;
  assert.throws(() => address(fresh, Symbol('x')), { name: 'TypeError' });
  assert.strictEqual(probe.stats(instance).entries, before);
  const base = address(fresh);
  assert.strictEqual(probe.stats(instance).entries, before + 1);
  assert.strictEqual(probe.entry(instance, base).live, true);
});

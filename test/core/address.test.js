'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { address, hexAddress, isNull, NULL } = require('../..');
const { symbolToNumber, bigintToNumber } = require('../support/host');
const { rawOnly } = require('../support/checked');

const BUFFER_EXPECTED = { name: 'TypeError', message: 'Buffer instance expected' };

test(
  'offsets are converted by ToNumber and truncated to a signed 64-bit integer',
  rawOnly('checked mode takes integral Numbers only'),
  () => {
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
  },
);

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
    assert.strictEqual(BigInt(`0x${hex}`), BigInt(address(buf)) + BigInt(offset));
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

test(
  'argument 0 must be a Buffer, checked before the offset is converted',
  rawOnly('checked mode names a Number given as argument 0'),
  () => {
    for (const fn of [address, hexAddress, isNull]) {
      assert.throws(() => fn(), BUFFER_EXPECTED);
      for (const bad of [undefined, null, {}, 42, 'buf', new ArrayBuffer(8), new Uint8Array(8).buffer]) {
        assert.throws(() => fn(bad), BUFFER_EXPECTED);
        assert.throws(() => fn(bad, Symbol('offset')), BUFFER_EXPECTED);
      }
    }
  },
);

test('every ArrayBuffer view passes the Buffer check and names its own first byte', () => {
  // The host's Buffer check accepts every ArrayBuffer view: typed arrays of
  // each element type and DataViews, over ordinary and shared memory.
  const ab = new ArrayBuffer(64);
  const sab = new SharedArrayBuffer(64);
  const cases = [
    ...[
      Int8Array,
      Uint8Array,
      Uint8ClampedArray,
      Int16Array,
      Uint16Array,
      Int32Array,
      Uint32Array,
      Float32Array,
      Float64Array,
      BigInt64Array,
      BigUint64Array,
      ...(typeof Float16Array === 'function' ? [Float16Array] : []),
    ].map((View) => [View.name, new View(ab, 8)]),
    ['DataView', new DataView(ab, 8)],
    ['DataView with a length', new DataView(ab, 8, 4)],
    ['DataView over shared memory', new DataView(sab, 8)],
  ];
  for (const [what, view] of cases) {
    const base = address(new Uint8Array(view.buffer));
    assert.strictEqual(address(view), base + 8, what);
    assert.strictEqual(address(view, -8), base, what);
    assert.strictEqual(BigInt(`0x${hexAddress(view)}`), BigInt(base + 8), what);
    assert.strictEqual(isNull(view), false, what);
  }
  // Without storage a DataView is where a typed array is (address 0 in
  // Node; Bun gives empty ArrayBuffers an address).
  const empty = new ArrayBuffer(0);
  assert.strictEqual(address(new DataView(empty)), address(new Uint8Array(empty)));
});

test(
  'an offset whose conversion throws raises that exception unchanged',
  rawOnly('checked mode refuses such offsets before any conversion'),
  () => {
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
      assert.throws(
        () =>
          fn(buf, {
            valueOf() {
              throw thrown;
            },
          }),
        (e) => e === thrown,
      );
      // Even a non-object thrown value reaches the caller as it was.
      assert.throws(
        () =>
          fn(buf, {
            valueOf() {
              throw 7;
            },
          }),
        (e) => e === 7,
      );
    }
  },
);

test('a throwing offset conversion records nothing in the registry', () => {
  const { buildFixture } = require('../support/fixtures');
  const probe = buildFixture('probe').module;
  const { instance } = require('../..');
  const fresh = Buffer.alloc(32);
  const before = probe.stats(instance).entries;
  assert.throws(() => address(fresh, Symbol('x')), { name: 'TypeError' });
  assert.strictEqual(probe.stats(instance).entries, before);
  const base = address(fresh);
  assert.strictEqual(probe.stats(instance).entries, before + 1);
  assert.strictEqual(probe.entry(instance, base).live, true);
});

test('a DataView names memory like a typed array: reads, writes and its recorded ArrayBuffer', () => {
  const bytewell = require('../..');
  const { buildFixture } = require('../support/fixtures');
  const probe = buildFixture('probe').module;
  const ab = new ArrayBuffer(64);
  const bytes = new Uint8Array(ab);
  const at16 = new DataView(ab, 16, 32);
  const base = address(at16, -16);
  // An ArrayBuffer collected earlier at this address may still await its
  // finalizer, which the entry counts too: hence at least one pending.
  const entry = probe.entry(bytewell.instance, base);
  assert.strictEqual(entry.live, true, "recorded under its ArrayBuffer's base");
  assert.ok(entry.pending >= 1, `pending ${entry.pending}`);
  assert.strictEqual(probe.entry(bytewell.instance, base + 16), undefined);
  assert.strictEqual(address(bytes), base);
  assert.deepStrictEqual(
    probe.entry(bytewell.instance, base),
    entry,
    'a typed array over the same ArrayBuffer shares the entry',
  );

  bytewell.writeInt64(at16, 8, '-2');
  assert.strictEqual(new BigInt64Array(ab, 24, 1)[0], -2n);
  assert.strictEqual(bytewell.readInt64(at16, 8), -2);
  bytes.set(Buffer.from('view\0'), 16);
  assert.strictEqual(bytewell.readCString(at16), 'view');
  assert.strictEqual(bytewell._reinterpretUntilZeros(at16, 1).toString(), 'view');

  // Stored as a pointer, a DataView is the address of its first byte; the
  // read-back views its ArrayBuffer when asked for the base.
  const slot = Buffer.alloc(8);
  bytewell._writePointer(slot, 0, at16);
  assert.strictEqual(slot.readBigUInt64LE(0), BigInt(base + 16));
  bytewell._writePointer(slot, 0, new DataView(ab));
  assert.strictEqual(bytewell.readPointer(slot, 0, 64).buffer, ab);
  assert.strictEqual(bytewell._reinterpret(new DataView(ab), 64).buffer, ab);
  assert.notStrictEqual(bytewell._reinterpret(at16, 8).buffer, ab, 'not at the base');
});

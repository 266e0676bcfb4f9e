'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { address, readCString, _reinterpret, _reinterpretUntilZeros, NULL } = require('../..');
const { symbolToNumber, bigintToNumber } = require('../support/host');
const { checkedPass, rawOnly } = require('../support/checked');

const TAG = Symbol.for('nodejs.bytewell.pointer_only');

// The scan as a reader would do it: units at 0, size, 2 * size, ..., each
// compared byte by byte until the first non-zero byte.
function referenceScan(buf, size, start) {
  if (size === 0) return 0;
  for (let i = 0; ; i += size) {
    let k = 0;
    while (k < size && buf[start + i + k] === 0) k++;
    if (k === size) return i;
    if (start + i + size > buf.length) throw new Error('reference scan ran off the buffer');
  }
}

// A deterministic generator, so a failure names a reproducible case.
function random(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x / 2 ** 32;
  };
}

test('readCString reads UTF-8 up to the first zero byte', () => {
  const cases = [
    [[0], ''],
    [[0x68, 0x69, 0], 'hi'],
    [[...Buffer.from('grüße ✓'), 0, 0x41], 'grüße ✓'],
  ];
  for (const [bytes, text] of cases) {
    assert.strictEqual(readCString(Buffer.from(bytes)), text);
  }
  const buf = Buffer.from('abc\0def\0');
  assert.strictEqual(readCString(buf, 4), 'def');
  assert.strictEqual(readCString(buf.subarray(4), -3), 'bc');
  if (!checkedPass) assert.strictEqual(readCString(buf, '1'), 'bc');
  const long = Buffer.alloc(100001, 0x7a);
  long[100000] = 0;
  assert.strictEqual(readCString(long).length, 100000);
});

test('_reinterpret views memory of the given length at buffer + offset', () => {
  const buf = Buffer.from('0123456789abcdef');
  const whole = _reinterpret(buf, 16);
  assert.strictEqual(whole.length, 16);
  assert.strictEqual(address(whole), address(buf));
  whole[0] = 0x2a;
  assert.strictEqual(buf[0], 0x2a);

  const inner = _reinterpret(buf, 4, 10);
  assert.strictEqual(inner.toString(), 'abcd');
  if (!checkedPass) {
    assert.strictEqual(_reinterpret(buf, '3', '2').toString(), '234');
    assert.strictEqual(_reinterpret(buf, 2.9, 1.9).toString(), '12');
  }

  for (const size of checkedPass ? [0, undefined] : [0, undefined, NaN, Infinity]) {
    const one = _reinterpret(buf, size, 5);
    assert.strictEqual(one.length, 1, String(size));
    assert.strictEqual(one[TAG], true);
    assert.strictEqual(address(one), address(buf) + 5);
  }
  assert.strictEqual(_reinterpret(buf).length, 1);
  // A negative size wraps to a huge length, which Buffer.from refuses (and
  // checked mode refuses before).
  assert.throws(() => _reinterpret(buf, -1), { name: 'RangeError' });
});

test('_reinterpretUntilZeros stops before the first all-zero unit', () => {
  const cases = [
    // [bytes, size, offset, expected length]
    [[0x61, 0x62, 0], 1, undefined, 2],
    [[0x61, 0, 0, 0x62, 0, 0], 2, undefined, 4],
    [[0, 0, 0, 0, 1], 4, undefined, 0],
    [[1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], 8, undefined, 8],
    [[1, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0], 3, undefined, 6],
    [[7, 7, 7, 7, 7, 7, 7, 7, 1, 0, 0, 1, 0, 0, 0, 0], 2, 8, 4],
    [[5, 0, 0, 5, 0, 0, 0, 0], 2, '1', 0],
    [[5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], 16, undefined, 16],
  ];
  for (const [bytes, size, offset, length] of cases) {
    if (checkedPass && typeof offset === 'string') continue;
    const buf = Buffer.from([...bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
    const view = _reinterpretUntilZeros(buf, size, offset);
    const label = `${JSON.stringify(bytes)} size ${size} offset ${offset}`;
    const first = address(buf) + (Number(offset) || 0);
    assert.strictEqual(address(view), first, label);
    if (length === 0) {
      assert.strictEqual(view.length, 1, label);
      assert.strictEqual(view[TAG], true, label);
    } else {
      assert.strictEqual(view.length, length, label);
      assert.strictEqual(view[TAG], undefined, label);
    }
  }
});

test(
  '_reinterpretUntilZeros converts the size to an unsigned 32-bit integer',
  rawOnly('checked mode takes integral Numbers only'),
  () => {
    const buf = Buffer.from([9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
    const cases = [
      // [size argument, expected length]
      [0, 0],
      [undefined, 0],
      [NaN, 0],
      ['2', 2],
      [2.7, 2],
      [2 ** 32 + 1, 2],
      [true, 2],
    ];
    for (const [size, length] of cases) {
      const view = _reinterpretUntilZeros(buf, size);
      assert.strictEqual(length === 0 ? view[TAG] : view.length, length === 0 ? true : length, String(size));
    }
    assert.throws(() => _reinterpretUntilZeros(buf, Symbol('size')), {
      name: 'TypeError',
      message: symbolToNumber,
    });
  },
);

test('the scan for 2-, 4- and 8-byte units agrees with a plain scan over random memory', () => {
  const length = 1 << 16;
  const buf = Buffer.alloc(length + 64);
  const base = address(buf);
  for (const [seed, zeroChance] of [
    [1, 0.5],
    [2, 0.85],
    [3, 0.97],
    [4, 0.2],
  ]) {
    const next = random(seed);
    for (let i = 0; i < length; i++) buf[i] = next() < zeroChance ? 0 : 1 + Math.floor(next() * 255);
    // The Buffer ends in zeros, so no scan runs past it.
    buf.fill(0, length);
    for (const size of [1, 2, 3, 4, 8]) {
      // Every start phase within a 64-byte block, over several blocks...
      for (let start = 0; start < 256; start++) {
        assert.strictEqual(
          _reinterpretUntilZeros(buf, size, start).length || 0,
          referenceScan(buf, size, start) || 1,
          `seed ${seed} size ${size} start ${start} (address mod 64: ${(base + start) % 64})`,
        );
      }
      // ...and random starts across the whole Buffer.
      for (let n = 0; n < 300; n++) {
        const start = Math.floor(next() * length);
        const view = _reinterpretUntilZeros(buf, size, start);
        const expected = referenceScan(buf, size, start);
        assert.strictEqual(view.length, expected || 1, `seed ${seed} size ${size} start ${start}`);
      }
    }
  }
});

test('terminators around 64-byte block edges are found exactly', () => {
  const buf = Buffer.alloc(1024);
  const base = address(buf);
  // The first offset whose address is 64-byte aligned, plus two blocks.
  const edge = ((64 - (base % 64)) % 64) + 128;
  for (const size of [2, 4, 8]) {
    for (let phase = 0; phase < 64; phase++) {
      const start = edge - 64 + phase;
      // Place one all-zero unit at each unit position that touches the
      // block edge, the rest of the memory non-zero.
      for (let unit = Math.floor((edge - start) / size) - 1; unit <= Math.ceil((edge - start) / size) + 1; unit++) {
        if (unit < 0) continue;
        buf.fill(0xff);
        buf.fill(0, 900);
        const at = start + unit * size;
        buf.fill(0, at, at + size);
        // A run of zeros that is not on a unit boundary must not count.
        buf.fill(0, at - size + 1, at);
        const expected = referenceScan(buf, size, start);
        assert.strictEqual(expected, unit * size);
        assert.strictEqual(
          _reinterpretUntilZeros(buf, size, start).length || 0,
          expected || 1,
          `size ${size} start mod 64 ${(base + start) % 64} unit ${unit}`,
        );
      }
    }
  }
});

test('the three functions refuse the null address with plain Errors, before the size', () => {
  const buf = Buffer.alloc(8);
  const cases = [
    [(t, o) => readCString(t, o), 'readCString: Cannot read from nullptr pointer'],
    [(t, o) => _reinterpret(t, Symbol('size'), o), 'reinterpret: Cannot reinterpret from nullptr pointer'],
    [(t, o) => _reinterpret(t, 8, o), 'reinterpret: Cannot reinterpret from nullptr pointer'],
    [
      (t, o) => _reinterpretUntilZeros(t, Symbol('size'), o),
      'reinterpretUntilZeros: Cannot reinterpret from nullptr pointer',
    ],
    [(t, o) => _reinterpretUntilZeros(t, 1, o), 'reinterpretUntilZeros: Cannot reinterpret from nullptr pointer'],
  ];
  for (const [call, message] of cases) {
    assert.throws(() => call(NULL, undefined), { name: 'Error', message });
    assert.throws(() => call(buf, -address(buf)), { name: 'Error', message });
    assert.throws(
      () => call(NULL, 0),
      (e) => e.constructor === Error,
    );
  }
});

test(
  'argument 0, then the offset (argument 2 for the reinterpreting pair)',
  rawOnly('checked mode refuses such offsets before any conversion'),
  () => {
    const buf = Buffer.alloc(8);
    assert.throws(() => readCString({}, Symbol('x')), { name: 'TypeError', message: 'Buffer instance expected' });
    assert.throws(() => readCString(), { name: 'TypeError', message: 'Buffer instance expected' });
    for (const fn of [_reinterpret, _reinterpretUntilZeros]) {
      assert.throws(() => fn('buf', Symbol('size'), Symbol('x')), {
        name: 'TypeError',
        message: 'Buffer instance expected',
      });
      // The offset is converted before the size.
      assert.throws(() => fn(buf, Symbol('size'), 1n), {
        name: 'TypeError',
        message: bigintToNumber,
      });
    }
  },
);

test('scans stop at the limit of 2^30 - 1 bytes', async () => {
  const { runNode, assertCleanExit } = require('../support/child');
  const result = await runNode({ file: require('node:path').join(__dirname, '..', 'programs', 'scan-limit.js') });
  assertCleanExit(result, 'scan-limit');
  assert.strictEqual(result.stdout, 'ok\n');
});

'use strict';
// Scans of a whole gibibyte: run in a child process (memory, and any fault
// would only fail the test).
const assert = require('node:assert');
const { _reinterpretUntilZeros } = require('../..');

const LIMIT = 1073741823;
const memory = Buffer.alloc(2 ** 30 + 4096, 0xff);
const lengthOf = (size, offset) => _reinterpretUntilZeros(memory, size, offset).length;

// No terminator below the limit: the first multiple of the size at or above it.
for (const [size, length] of [
  [1, LIMIT],
  [2, 2 ** 30],
  [3, LIMIT],
  [4, 2 ** 30],
  [8, 2 ** 30],
]) {
  assert.strictEqual(lengthOf(size, 0), length, `size ${size}`);
}
// A unit at the limit or beyond is never tested.
memory.fill(0, LIMIT);
assert.strictEqual(lengthOf(1, 0), LIMIT);
assert.strictEqual(lengthOf(3, 0), LIMIT);
assert.strictEqual(lengthOf(2, 1), LIMIT - 1);
memory.fill(0xff, LIMIT);

// The last units below the limit are, for aligned and unaligned starts.
const cases = [
  // [size, start offset, terminator offset from the start]
  [1, 0, LIMIT - 1],
  [2, 0, LIMIT - 1],
  [4, 0, LIMIT - 3],
  [8, 0, LIMIT - 7],
  [2, 1, LIMIT - 3],
  [4, 3, LIMIT - 7],
  [8, 5, LIMIT - 15],
  [8, 5, LIMIT - 63],
];
for (const [size, start, at] of cases) {
  memory.fill(0, start + at, start + at + size);
  assert.strictEqual(lengthOf(size, start), at, `size ${size} start ${start} at ${at}`);
  memory.fill(0xff, start + at, start + at + size);
}
process.stdout.write('ok\n');

'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { runNode, assertCleanExit } = require('../support/child');
const bytewell = require('../..');

// The build target's sizes: 64-bit Windows keeps `long` at 4 bytes, the
// other 64-bit targets widen it to 8.
const LONG = process.platform === 'win32' ? 4 : 8;
const ROWS = [
  ['int8', 1, 1],
  ['uint8', 1, 1],
  ['int16', 2, 2],
  ['uint16', 2, 2],
  ['int32', 4, 4],
  ['uint32', 4, 4],
  ['int64', 8, 8],
  ['uint64', 8, 8],
  ['float', 4, 4],
  ['double', 8, 8],
  ['bool', 1, 1],
  ['byte', 1, undefined],
  ['char', 1, 1],
  ['uchar', 1, 1],
  ['short', 2, 2],
  ['ushort', 2, 2],
  ['int', 4, 4],
  ['uint', 4, 4],
  ['long', LONG, LONG],
  ['ulong', LONG, LONG],
  ['longlong', 8, 8],
  ['ulonglong', 8, 8],
  ['pointer', 8, 8],
  ['size_t', 8, 8],
  ['Object', 24, 8],
];

test("sizeof has 25 keys and alignof 24, in table order, with this target's values", () => {
  const sizes = Object.fromEntries(ROWS.map(([key, size]) => [key, size]));
  const aligns = Object.fromEntries(ROWS.filter(([, , a]) => a !== undefined).map(([key, , a]) => [key, a]));
  assert.deepStrictEqual(Object.entries(bytewell.sizeof), Object.entries(sizes));
  assert.deepStrictEqual(Object.entries(bytewell.alignof), Object.entries(aligns));
  assert.strictEqual(Object.keys(bytewell.sizeof).length, 25);
  assert.strictEqual(Object.keys(bytewell.alignof).length, 24);
  assert.strictEqual('byte' in bytewell.alignof, false);
});

test('the tables are plain, writable objects', () => {
  for (const table of [bytewell.sizeof, bytewell.alignof]) {
    assert.strictEqual(Object.getPrototypeOf(table), Object.prototype);
    assert.strictEqual(Object.isFrozen(table), false);
    const descriptor = Object.getOwnPropertyDescriptor(table, 'int');
    assert.deepStrictEqual(descriptor, { value: 4, writable: true, enumerable: true, configurable: true });
  }
});

test('each environment gets tables of its own', async () => {
  // A worker changes its tables; the main thread's stay as they were.
  const result = await runNode({
    source: `
      const assert = require('node:assert');
      const { Worker } = require('node:worker_threads');
      const bytewell = require(process.env.BYTEWELL_ROOT);
      const worker = new Worker(\`
        const { parentPort } = require('node:worker_threads');
        const bytewell = require(process.env.BYTEWELL_ROOT);
        const before = { ...bytewell.sizeof };
        bytewell.sizeof.int = 99;
        bytewell.alignof.extra = 1;
        parentPort.postMessage({ before, keys: Object.keys(bytewell.alignof) });
      \`, { eval: true });
      worker.once('message', ({ before, keys }) => {
        assert.deepStrictEqual(before, { ...bytewell.sizeof });
        assert.strictEqual(keys.at(-1), 'extra');
        assert.strictEqual(keys.length, 25);
        assert.strictEqual(bytewell.sizeof.int, 4);
        assert.strictEqual('extra' in bytewell.alignof, false);
        process.stdout.write('ok\\n');
      });
    `,
  });
  assertCleanExit(result, 'tables in a worker');
  assert.strictEqual(result.stdout, 'ok\n');
});

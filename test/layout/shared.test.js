'use strict';
// Layouts over memory that is not a Node Buffer: a SharedArrayBuffer that
// real workers share, with atomics on named fields, and the memory of a
// real WebAssembly module, before and after it grows.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const layout = require('../../lib/layout/index.js');

const { struct, array, bits, view, read, atomics, addressOf, bufferOf, dump } = layout;

const counters = struct(
  {
    count: 'uint32_t',
    flag: 'int32_t',
    total: 'uint64_t',
    small: 'uint16_t',
    tiny: 'int8_t',
    ratio: 'double',
    mode: bits('unsigned int', 3),
    wire: 'uint32be',
  },
  { name: 'counters' },
);

function runWorker(source, workerData) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(source, { eval: true, workerData });
    let result;
    worker.on('message', (message) => {
      result = message;
    });
    worker.on('error', reject);
    worker.on('exit', (code) => (code === 0 ? resolve(result) : reject(new Error(`worker exited with ${code}`))));
  });
}

const INCREMENTS = String.raw`
const { workerData, parentPort } = require('worker_threads');
const { cdef, struct, bits, view, atomics } = require(workerData.layout);
const counters = struct({
  count: 'uint32_t', flag: 'int32_t', total: 'uint64_t', small: 'uint16_t', tiny: 'int8_t',
  ratio: 'double', mode: bits('unsigned int', 3), wire: 'uint32be',
}, { name: 'counters' });
const a = atomics(view(counters, workerData.memory));
for (let i = 0; i < workerData.times; i++) {
  a.add('count', 1);
  a.add('total', 3);
  a.sub('small', 1);
}
parentPort.postMessage('done');
`;

test('4 workers add to one struct field of a SharedArrayBuffer 100,000 times each', async () => {
  const memory = new SharedArrayBuffer(counters.size);
  const times = 100000;
  const layoutPath = path.join(__dirname, '..', '..', 'lib', 'layout', 'index.js');
  await Promise.all(Array.from({ length: 4 }, () => runWorker(INCREMENTS, { memory, times, layout: layoutPath })));
  const c = view(counters, memory);
  assert.strictEqual(c.count, 400000);
  assert.strictEqual(c.total, 1200000n);
  assert.strictEqual(c.small, (0x10000 - (400000 % 0x10000)) % 0x10000); // wraps as C's uint16_t does
  assert.strictEqual(atomics(c).load('count'), 400000);
});

const WAITER = String.raw`
const { workerData, parentPort } = require('worker_threads');
const { struct, view, atomics } = require(workerData.layout);
const pair = struct({ ready: 'int32_t', value: 'uint32_t' }, { name: 'pair' });
const a = atomics(view(pair, workerData.memory));
a.store('value', 1);
a.notify('value');
const woke = a.wait('ready', 0);
parentPort.postMessage({ woke, ready: a.load('ready') });
`;

test('wait and notify on named fields, across a worker', async () => {
  const pair = struct({ ready: 'int32_t', value: 'uint32_t' }, { name: 'pair' });
  const memory = new SharedArrayBuffer(pair.size);
  const a = atomics(view(pair, memory));
  const layoutPath = path.join(__dirname, '..', '..', 'lib', 'layout', 'index.js');
  const done = runWorker(WAITER, { memory, layout: layoutPath });
  let finished = false;
  done.then(
    () => {
      finished = true;
    },
    () => {
      finished = true;
    },
  );
  // The worker stores 1 into value and notifies, then waits for ready to
  // change from 0.
  assert.notStrictEqual(a.wait('value', 0, 10000), 'timed-out');
  assert.strictEqual(a.load('value'), 1);
  a.store('ready', 7);
  let woken = 0;
  while (woken === 0 && !finished) {
    woken = a.notify('ready', 1);
    if (woken === 0) await new Promise((resolve) => setTimeout(resolve, 1));
  }
  const seen = await done;
  // Woken by the notify, or it saw 7 before it began to wait.
  assert.deepStrictEqual(seen, { woke: woken === 1 ? 'ok' : 'not-equal', ready: 7 });
  assert.strictEqual(a.wait('ready', 0, 0), 'not-equal');
  assert.strictEqual(a.wait('ready', 7, 1), 'timed-out');
});

test('atomics: every operation, on 8- to 64-bit fields, over the same bytes as the view', () => {
  const memory = new SharedArrayBuffer(counters.size);
  const c = view(counters, memory);
  const a = atomics(c);
  assert.strictEqual(a.store('count', 0xfffffff0), 0xfffffff0);
  assert.strictEqual(a.add('count', 0x20), 0xfffffff0); // the old value
  assert.strictEqual(c.count, 0x10); // wrapped, as C's uint32_t
  assert.strictEqual(a.sub('count', 1), 0x10);
  assert.strictEqual(a.or('count', 0x100), 0xf);
  assert.strictEqual(a.and('count', 0x10f), 0x10f);
  assert.strictEqual(a.xor('count', 0xff), 0x10f);
  assert.strictEqual(a.exchange('count', 5), 0x1f0);
  assert.strictEqual(a.compareExchange('count', 4, 9), 5); // no match: unchanged
  assert.strictEqual(a.compareExchange('count', 5, 9), 5);
  assert.strictEqual(c.count, 9);
  assert.strictEqual(a.add('total', 2n ** 63n), 0n);
  assert.strictEqual(a.add('total', 1), 2n ** 63n); // a Number is taken for a 64-bit field
  assert.strictEqual(c.total, 2n ** 63n + 1n);
  assert.strictEqual(a.store('tiny', -128), -128);
  assert.strictEqual(a.sub('tiny', 1), -128);
  assert.strictEqual(c.tiny, 127);
  assert.strictEqual(a.store('flag', 0xffffffff), 0xffffffff); // the width's bits, either signedness
  assert.strictEqual(c.flag, -1);
  // The same bytes as the typed array the layer would use.
  assert.strictEqual(new Uint32Array(memory, counters.offsetof('count'), 1)[0], 9);
});

test('atomics refuses what Atomics cannot do, naming the field', () => {
  const shared = view(counters, new SharedArrayBuffer(counters.size));
  const a = atomics(shared);
  const plain = atomics(view(counters, Buffer.alloc(counters.size)));
  const packed = struct({ c: 'char', n: 'uint32_t' }, { name: 'packed', packed: true });
  const cases = [
    [() => a.load('ratio'), TypeError, 'atomics struct counters.ratio: double is not an integer type'],
    [() => a.add('mode', 1), TypeError, 'atomics struct counters.mode: a bitfield cannot be used atomically'],
    [() => a.load('wire'), TypeError, "atomics struct counters.wire: uint32be is not in the machine's byte order"],
    [() => a.load('nope'), TypeError, 'atomics struct counters.nope: no such field'],
    [() => a.load(3), TypeError, 'atomics struct counters: expected a field path string'],
    [
      () => atomics(view(packed, Buffer.alloc(8))).load('n'),
      TypeError,
      'atomics struct packed.n: the field is not aligned to 4 bytes',
    ],
    [
      () => plain.wait('count', 0, 0),
      TypeError,
      'atomics.wait struct counters.count: the memory is not a SharedArrayBuffer',
    ],
    [
      () => plain.notify('count'),
      TypeError,
      'atomics.notify struct counters.count: the memory is not a SharedArrayBuffer',
    ],
    [
      () => a.wait('small', 0, 0),
      TypeError,
      'atomics.wait struct counters.small: only a 32- or 64-bit field can be waited on',
    ],
    [
      () => a.wait('count', 0, '1'),
      TypeError,
      'atomics.wait struct counters.count: the timeout must be a number of milliseconds',
    ],
    [() => a.store('count', '1'), TypeError, 'atomics.store struct counters.count: expected a number'],
    [
      () => a.store('count', 2 ** 32),
      RangeError,
      'atomics.store struct counters.count: 4294967296 is not an integer that fits in 32 bits',
    ],
    [
      () => a.add('count', 1.5),
      RangeError,
      'atomics.add struct counters.count: 1.5 is not an integer that fits in 32 bits',
    ],
    [
      () => a.store('total', 2n ** 64n),
      RangeError,
      'atomics.store struct counters.total: 18446744073709551616 does not fit in 64 bits',
    ],
    [() => a.store('total', 'x'), TypeError, 'atomics.store struct counters.total: expected a BigInt or a number'],
    [() => atomics({}), TypeError, 'atomics: expected a view or a typed array, got an object'],
    [() => atomics(view('int[2]', Buffer.alloc(8))), TypeError, 'atomics: expected a view of a struct or a union'],
  ];
  for (const [fn, type, message] of cases) assert.throws(fn, { name: type.name, message });
});

// ------------------------------------------------------------ WebAssembly

// A module assembled here (test/support/wasm-records.js): memory of 1 page
// (at most 4), fill(at, n) writing n records { id = i, square = i * i }
// from `at`, grow(pages) growing the memory from inside, and sum(at, n)
// adding the squares back up.
const { MODULE } = require('../support/wasm-records.js');

const record = struct({ id: 'uint32_t', square: 'int32_t' }, { name: 'record' });
const table = struct({ first: record, cells: 'int32_t[4]', rest: array(record, 3) }, { name: 'table' });

test("views over a WebAssembly module's memory see what it writes, before and after it grows", async () => {
  const { instance } = await WebAssembly.instantiate(MODULE);
  const { memory, fill, grow, sum } = instance.exports;
  fill(64, 8);
  const records = view(array(record, 8), memory, 64);
  const t = view(table, memory, 64);
  assert.deepStrictEqual(
    [...records].map((r) => [r.id, r.square]),
    [
      [0, 0],
      [1, 1],
      [2, 4],
      [3, 9],
      [4, 16],
      [5, 25],
      [6, 36],
      [7, 49],
    ],
  );
  assert.deepStrictEqual([...t.cells], [1, 1, 2, 4]);
  const before = memory.buffer;
  assert.strictEqual(grow(2), 1); // the old size in pages
  assert.notStrictEqual(memory.buffer, before);
  assert.strictEqual(before.byteLength, 0); // the old buffer is detached
  // The same views, over the new buffer.
  assert.strictEqual(records[7].square, 49);
  assert.strictEqual(t.rest[2].id, 5);
  assert.deepStrictEqual([...t.cells], [1, 1, 2, 4]);
  records[7].square = 1000;
  assert.strictEqual(sum(64, 8), 0 + 1 + 4 + 9 + 16 + 25 + 36 + 1000);
  // Records past the old end, in the pages that grow added.
  fill(3 * 65536 - 8 * 4, 4);
  const high = view(array(record, 4), memory, 3 * 65536 - 32);
  assert.deepStrictEqual(read(array(record, 4), memory, 3 * 65536 - 32), [
    { id: 0, square: 0 },
    { id: 1, square: 1 },
    { id: 2, square: 4 },
    { id: 3, square: 9 },
  ]);
  assert.strictEqual(high[3].square, 9);
  memory.grow(1);
  assert.strictEqual(high[3].id, 3);
  assert.strictEqual(t.first.square, 0);
  assert.match(dump(record, memory, 64 + 8 * 7), /square {2}[0-9a-f ]+ {2}1000$/m);
  assert.strictEqual(bufferOf(records[7]).readInt32LE(4), 1000);
  assert.strictEqual(addressOf(records[7]) - addressOf(records[0]), 7 * record.size);
});

test('atomics on a field of WebAssembly memory keep working after it grows', async () => {
  const { instance } = await WebAssembly.instantiate(MODULE);
  const { memory, fill, grow } = instance.exports;
  fill(0, 2);
  const a = atomics(view(record, memory, 8));
  assert.strictEqual(a.add('square', 10), 1);
  grow(1);
  assert.strictEqual(a.add('square', 10), 11);
  assert.strictEqual(new DataView(memory.buffer).getInt32(12, true), 21);
});

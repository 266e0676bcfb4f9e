'use strict';
// Registration in every environment that loads the add-on: the exports
// object it is given, filled in table order, and a state of its own for each
// environment, in one thread and in several workers at once.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const nodeGypBuild = require('node-gyp-build');
const bytewell = require('../..');
const { buildFixture } = require('../support/fixtures');

const root = path.join(__dirname, '..', '..');
// The library that require('../..') loaded.
const binary = process.env.BYTEWELL_BINARY ? path.resolve(process.env.BYTEWELL_BINARY) : nodeGypBuild.resolve(root);
const peer = buildFixture('peer').module;
const probe = buildFixture('probe').module;

const EXPORT_ORDER = [
  'instance',
  'sizeof',
  'alignof',
  'NULL',
  'nullptr',
  'address',
  'hexAddress',
  'isNull',
  'readObject',
  '_writeObject',
  'readPointer',
  '_writePointer',
  'readInt64',
  'writeInt64',
  'readUInt64',
  'writeUInt64',
  'readCString',
  '_reinterpret',
  '_reinterpretUntilZeros',
];

test('the library exports the registration entry and asks for Node-API 8', {
  skip: process.platform === 'win32' && 'the probe reads symbols with dlopen',
}, () => {
  assert.deepStrictEqual(probe.moduleSymbols(binary), { register: true, apiVersion: 8 });
});

test('registration fills the exports object it is given and returns that object', () => {
  const exports = { before: 1 };
  const module = { exports };
  process.dlopen(module, binary);
  assert.strictEqual(module.exports, exports);
  assert.deepStrictEqual(Object.keys(exports), ['before', ...EXPORT_ORDER]);
  assert.strictEqual(exports.NULL, exports.nullptr);
  assert.strictEqual(exports.NULL.length, 0);

  // A second registration in this thread is an environment of its own.
  assert.notStrictEqual(exports.instance, bytewell.instance);
  assert.notStrictEqual(exports.NULL, bytewell.NULL);
  assert.notStrictEqual(exports.address, bytewell.address);
  assert.notStrictEqual(probe.pointer(exports.instance), probe.pointer(bytewell.instance));
  assert.notStrictEqual(exports.sizeof, bytewell.sizeof);

  // Its registry is its own: a recording in one is not seen by the other.
  const buf = Buffer.alloc(24);
  const mainBefore = probe.stats(bytewell.instance).entries;
  const address = exports.address(buf);
  assert.deepStrictEqual(probe.entry(exports.instance, address), { pending: 1, live: true });
  assert.strictEqual(probe.entry(bytewell.instance, address), undefined);
  assert.strictEqual(probe.stats(bytewell.instance).entries, mainBefore);
  // Views made by either over that address: only the recording one reuses it.
  assert.strictEqual(peer.bufferForAddress(exports.instance, address, 24).buffer, buf.buffer);
  assert.notStrictEqual(peer.bufferForAddress(bytewell.instance, address, 24).buffer, buf.buffer);
});

test('workers loading the add-on at once each get their own state and registry', async () => {
  const count = 6;
  // Memory of the main thread that every worker writes into through views
  // of its own making.
  const shared = Buffer.alloc(64);
  const sharedAddress = peer.addressOfBuffer(bytewell.instance, shared);
  const gate = new Int32Array(new SharedArrayBuffer(4));
  const source = `
    const { parentPort, workerData } = require('worker_threads');
    const { gate, count, index, root, peerPath, probePath, sharedAddress } = workerData;
    // Load all at once: wait until every worker is ready.
    Atomics.add(gate, 0, 1);
    while (Atomics.load(gate, 0) < count) Atomics.wait(gate, 0, Atomics.load(gate, 0), 10);
    const bytewell = require(root);
    const peer = require(peerPath);
    const probe = require(probePath);
    const { instance } = bytewell;
    const keys = Object.keys(bytewell);
    const before = probe.stats(instance);
    const kept = [];
    for (let i = 0; i < 3 + index; i++) {
      const buf = Buffer.alloc(16);
      kept.push(buf);
      bytewell.address(buf);
    }
    const recorded = probe.stats(instance).entries - before.entries;
    const first = peer.bufferForAddress(instance, sharedAddress, 64);
    const second = peer.bufferForAddress(instance, sharedAddress, 64);
    first[index] = index + 1;
    parentPort.postMessage({
      keys,
      pointer: String(probe.pointer(instance)),
      recorded,
      entry: probe.entry(instance, sharedAddress),
      sameBuffer: first.buffer === second.buffer,
      seen: second[index],
      nullIsNullptr: bytewell.NULL === bytewell.nullptr,
    });
  `;
  const results = await Promise.all(
    Array.from({ length: count }, (_, index) => {
      const worker = new Worker(source, {
        eval: true,
        workerData: {
          gate,
          count,
          index,
          root,
          sharedAddress,
          peerPath: buildFixture('peer').path,
          probePath: buildFixture('probe').path,
        },
      });
      return new Promise((resolve, reject) => {
        let message;
        worker.on('message', (value) => {
          message = value;
        });
        worker.on('error', reject);
        worker.on('exit', (code) => {
          if (code === 0 && message) resolve(message);
          else reject(new Error(`worker ${index} exited with ${code}`));
        });
      });
    }),
  );

  const pointers = new Set(results.map((result) => result.pointer));
  pointers.add(String(probe.pointer(bytewell.instance)));
  assert.strictEqual(pointers.size, count + 1, 'one state per environment');
  results.forEach((result, index) => {
    assert.deepStrictEqual(result.keys, EXPORT_ORDER);
    assert.strictEqual(result.nullIsNullptr, true);
    assert.strictEqual(result.recorded, 3 + index, `worker ${index} sees only its own recordings`);
    // Recorded in the main thread, but new to the worker's registry.
    assert.deepStrictEqual(result.entry, { pending: 1, live: true });
    assert.strictEqual(result.sameBuffer, true);
    assert.strictEqual(result.seen, index + 1);
    assert.strictEqual(shared[index], index + 1, 'the worker wrote the real memory');
  });
  assert.deepStrictEqual(probe.entry(bytewell.instance, sharedAddress), { pending: 1, live: true });
});

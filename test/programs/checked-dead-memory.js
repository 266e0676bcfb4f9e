'use strict';
// Dead pointers by what happened to the memory, not to its ArrayBuffer
// object: bytes transferred to a worker that ends, and a worker's own
// Buffer that a pointer it stored points at once it ended, are refused
// like a collected Buffer's; bytes that live on elsewhere (a SharedArrayBuffer a
// worker still holds, a WebAssembly.Memory that grew) are followed. Run
// with --expose-gc; prints one line per case.
const assert = require('node:assert');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { gcUntil } = require('../support/gc');

const root = process.env.BYTEWELL_ROOT || path.join(__dirname, '..', '..');
const checked = require(path.join(root, 'lib', 'checked'));

// A worker that takes `value` (transferring `transfer`), answers once it
// has it, and ends when told to (or at once).
function workerHolding(value, transfer, { stay }) {
  const worker = new Worker(
    `
    const { parentPort } = require('node:worker_threads');
    parentPort.once('message', (held) => {
      globalThis.held = held;
      parentPort.postMessage('holding');
      if (!${stay}) process.exit(0);
      parentPort.once('message', () => process.exit(0));
    });
  `,
    { eval: true },
  );
  const answered = new Promise((resolve) => worker.once('message', resolve));
  const exited = new Promise((resolve) => worker.once('exit', resolve));
  worker.postMessage(value, transfer);
  return { worker, answered, exited };
}

async function transferredToAWorkerThatEnds() {
  const slot = Buffer.alloc(8);
  let arrayBuffer = new ArrayBuffer(4096);
  checked._writePointer(slot, 0, Buffer.from(arrayBuffer));
  assert.strictEqual(checked.readPointer(slot, 0, 16).length, 16);
  const { answered, exited } = workerHolding(arrayBuffer, [arrayBuffer], { stay: false });
  arrayBuffer = null;
  await answered;
  await exited;
  assert.throws(() => checked.readPointer(slot, 0, 16), {
    name: 'Error',
    message: /^readPointer: the pointer at 0x[0-9A-F]{16} points at the memory of a collected Buffer/,
  });
}

async function storedByAWorkerThatEnded() {
  const words = new SharedArrayBuffer(8);
  const worker = new Worker(
    `
    const { workerData: { root, words } } = require('node:worker_threads');
    const checked = require(require('node:path').join(root, 'lib', 'checked'));
    const own = Buffer.alloc(4096, 0x77);
    checked._writePointer(Buffer.from(words), 0, own);
    globalThis.own = own;
  `,
    { eval: true, workerData: { root, words } },
  );
  await new Promise((resolve) => worker.once('exit', resolve));
  const slot = Buffer.from(words);
  assert.notStrictEqual(checked.readUInt64(slot, 0), 0);
  assert.throws(() => checked.readPointer(slot, 0, 16), {
    name: 'Error',
    message: /^readPointer: the pointer at 0x[0-9A-F]{16} points at the memory of a collected Buffer/,
  });
}

async function sharedMemoryAnotherThreadHolds() {
  const slot = Buffer.alloc(8);
  let shared = new SharedArrayBuffer(4096);
  new Uint8Array(shared)[0] = 0x53;
  const registry = new FinalizationRegistry(() => {
    collected = true;
  });
  let collected = false;
  checked._writePointer(slot, 0, Buffer.from(shared));
  registry.register(shared, 'shared');
  const { worker, answered, exited } = workerHolding(shared, [], { stay: true });
  shared = null;
  await answered;
  await gcUntil(() => collected, { message: "this thread's SharedArrayBuffer collected" });
  assert.strictEqual(checked.readPointer(slot, 0, 16)[0], 0x53);
  worker.postMessage('end');
  await exited;
}

async function webAssemblyMemoryThatGrew() {
  const memory = new WebAssembly.Memory({ initial: 1, maximum: 4 });
  const slot = Buffer.alloc(8);
  const registry = new FinalizationRegistry(() => {
    collected = true;
  });
  let collected = false;
  (() => {
    const before = memory.buffer;
    new Uint8Array(before)[100] = 0x57;
    checked._writePointer(slot, 0, Buffer.from(before, 100));
    registry.register(before, 'before');
  })();
  memory.grow(1);
  await gcUntil(() => collected, { message: 'the ArrayBuffer from before grow() collected' });
  assert.strictEqual(checked.readPointer(slot, 0, 16)[0], 0x57);
}

(async () => {
  for (const run of [
    transferredToAWorkerThatEnds,
    storedByAWorkerThatEnded,
    sharedMemoryAnotherThreadHolds,
    webAssemblyMemoryThatGrew,
  ]) {
    await run();
    console.log(`${run.name}: ok`);
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});

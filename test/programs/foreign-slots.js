'use strict';
// Object slots in a SharedArrayBuffer, written by a worker and by the main
// thread. Run as a child process: resolving another environment's reference
// would bring the process down.
const assert = require('node:assert');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const { readObject, _writeObject } = require('../..');

// Slot A (offset 0): the worker's. Slot B (24): starts with a zero reference
// field but garbage elsewhere. Slot C (48): written by a worker that exits.
const A = 0;
const B = 24;
const C = 48;

function worker() {
  const memory = Buffer.from(workerData.sab);
  const own = { owner: 'worker' };
  const steps = {
    writeA() {
      _writeObject(memory, A, own);
      assert.strictEqual(readObject(memory, A), own);
    },
    writeB() {
      // Main wrote and then cleared B: its reference field is 0 again, its
      // environment field is still main's.
      assert.strictEqual(readObject(memory, B), undefined);
      _writeObject(memory, B, own);
      assert.strictEqual(readObject(memory, B), own);
      _writeObject(memory, B, null);
      _writeObject(memory, A, null);
    },
    writeC() {
      _writeObject(memory, C, { owner: 'worker that goes away' });
    },
  };
  parentPort.on('message', (step) => {
    steps[step]();
    parentPort.postMessage(step);
    if (step === 'writeC') parentPort.close();
  });
}

const READ_ERROR = { name: 'Error', message: 'readObject: Object slot belongs to another environment' };
const WRITE_ERROR = { name: 'Error', message: 'writeObject: Object slot belongs to another environment' };

async function main() {
  const sab = new SharedArrayBuffer(72);
  const memory = Buffer.from(sab);
  memory.fill(0xab, B, B + 24);
  memory.fill(0, B + 8, B + 16);

  let worker = new Worker(__filename, { workerData: { sab } });
  const step = (name) =>
    new Promise((resolve, reject) => {
      worker.once('message', resolve);
      worker.once('error', reject);
      worker.postMessage(name);
    });

  await step('writeA');
  const written = Buffer.from(memory.subarray(A, A + 24));
  assert.notStrictEqual(written.readBigUInt64LE(8), 0n);
  assert.throws(() => readObject(memory, A), READ_ERROR);
  for (const value of [{}, () => {}, null]) {
    assert.throws(() => _writeObject(memory, A, value), WRITE_ERROR);
  }
  // Value checks still come first.
  assert.throws(() => _writeObject(memory, A, 5), {
    name: 'TypeError',
    message: "WriteObject's 3rd argument needs to be an object",
  });
  assert.deepStrictEqual(memory.subarray(A, A + 24), written, 'slot A unchanged');

  // A zero reference field is writable from any environment.
  const mine = { owner: 'main' };
  assert.strictEqual(readObject(memory, B), undefined);
  _writeObject(memory, B, mine);
  assert.strictEqual(readObject(memory, B), mine);
  _writeObject(memory, B, null);
  await step('writeB');
  assert.strictEqual(readObject(memory, A), undefined);
  assert.strictEqual(readObject(memory, B), undefined);
  _writeObject(memory, A, mine);
  assert.strictEqual(readObject(memory, A), mine);
  _writeObject(memory, A, null);

  // A slot left behind by an environment that has been torn down.
  // Listened for before the step: the exit can come in the same turn as the
  // worker's last message.
  const exited = new Promise((resolve) => worker.once('exit', resolve));
  await step('writeC');
  await exited;
  worker = null;
  const stale = Buffer.from(memory.subarray(C, C + 24));
  assert.throws(() => readObject(memory, C), READ_ERROR);
  assert.throws(() => _writeObject(memory, C, null), WRITE_ERROR);
  assert.deepStrictEqual(memory.subarray(C, C + 24), stale, 'slot C unchanged');

  process.stdout.write('ok\n');
}

if (isMainThread) {
  main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
} else {
  worker();
}

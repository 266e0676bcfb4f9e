'use strict';
// The key paths of the memory operations, run inside a worker. The worker
// ends with retained pointers and filled object slots still in place, so
// its teardown releases them too. Run as a child process with --expose-gc.
const assert = require('node:assert');
const { Worker, isMainThread, parentPort } = require('node:worker_threads');

if (isMainThread) {
  const worker = new Worker(__filename);
  worker.on('message', (text) => process.stdout.write(`${text}\n`));
  worker.on('error', (error) => {
    console.error(error);
    process.exitCode = 1;
  });
}

// The add-on loads in the worker alone.
const b = isMainThread ? null : require('../..');

const checks = {
  addresses() {
    const buf = Buffer.alloc(16);
    // Checked mode takes integral offsets only.
    if (process.env.BYTEWELL_CHECKED !== '1') assert.strictEqual(b.address(buf, 1.9), b.address(buf) + 1);
    assert.strictEqual(b.hexAddress(b.NULL, -1), 'FFFFFFFFFFFFFFFF');
    assert.strictEqual(b.isNull(buf, -b.address(buf)), true);
    assert.throws(() => b.address({}, Symbol('x')), { name: 'TypeError', message: 'Buffer instance expected' });
  },
  pointers() {
    const slot = Buffer.alloc(8);
    const target = Buffer.from('worker bytes');
    b._writePointer(slot, 0, target, true);
    assert.strictEqual(b.readPointer(slot, 0, target.length).toString(), 'worker bytes');
    assert.throws(() => b.readPointer(b.NULL, 0, Symbol('n')), {
      name: 'Error',
      message: 'readPointer: Cannot read from nullptr pointer',
    });
    assert.throws(() => b._writePointer(b.NULL, 0, target), {
      name: 'Error',
      message: 'writePointer: Cannot write to nullptr pointer',
    });
    globalThis.keep = slot;
  },
  int64() {
    const buf = Buffer.alloc(8);
    const table = [
      ['9007199254740992', 9007199254740992],
      ['9007199254740993', '9007199254740993'],
      ['  -0x10', -16],
      ['010', 8],
      ['-9223372036854775808', '-9223372036854775808'],
    ];
    for (const [text, read] of table) {
      b.writeInt64(buf, 0, text);
      assert.strictEqual(b.readInt64(buf), read, text);
    }
    b.writeUInt64(buf, 0, '-1');
    assert.strictEqual(b.readUInt64(buf), '18446744073709551615');
    assert.throws(() => b.writeUInt64(buf, 0, '18446744073709551616'), {
      name: 'TypeError',
      message: 'writeUInt64: input String numerical value out of range',
    });
    assert.throws(() => b.writeInt64(b.NULL, 0, 1), {
      name: 'TypeError',
      message: 'writeInt64: Cannot write to nullptr pointer',
    });
  },
  strings() {
    const buf = Buffer.from([0x68, 0x69, 0, 0x61, 0, 0, 0x62, 0, 0, 0, 0, 0]);
    assert.strictEqual(b.readCString(buf), 'hi');
    assert.strictEqual(b._reinterpret(buf, 2, 3).toString(), 'a\0');
    assert.strictEqual(b._reinterpretUntilZeros(buf, 2, 3).length, 4);
    assert.strictEqual(b._reinterpretUntilZeros(buf, 1).length, 2);
    assert.throws(() => b._reinterpretUntilZeros(b.NULL, Symbol('size')), {
      name: 'Error',
      message: 'reinterpretUntilZeros: Cannot reinterpret from nullptr pointer',
    });
  },
  objects() {
    const memory = Buffer.alloc(48);
    const object = { in: 'worker' };
    b._writeObject(memory, 0, object);
    b._writeObject(memory, 24, object);
    assert.strictEqual(b.readObject(memory, 0), object);
    b._writeObject(memory, 0, null);
    assert.strictEqual(b.readObject(memory, 0), undefined);
    assert.throws(() => b._writeObject(memory, 0, 1), {
      name: 'TypeError',
      message: "WriteObject's 3rd argument needs to be an object",
    });
    globalThis.slots = memory;
  },
  tables() {
    assert.strictEqual(Object.keys(b.sizeof).length, 25);
    assert.strictEqual(b.sizeof.Object, 24);
    assert.strictEqual(b.alignof.Object, 8);
  },
};

if (!isMainThread) {
  for (const [name, check] of Object.entries(checks)) {
    check();
    parentPort.postMessage(name);
  }
}

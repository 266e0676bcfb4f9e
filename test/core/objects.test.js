'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { address, readObject, _writeObject, sizeof, NULL } = require('../..');
const { gcUntil } = require('../support/gc');
const { runNode, assertCleanExit } = require('../support/child');
const { symbolToNumber } = require('../support/host');
const { rawOnly } = require('../support/checked');

const NOT_AN_OBJECT = {
  name: 'TypeError',
  message: "WriteObject's 3rd argument needs to be an object",
};

// The slot's three fields as the memory holds them.
function fields(memory, offset = 0) {
  return {
    env: memory.readBigUInt64LE(offset),
    ref: memory.readBigUInt64LE(offset + 8),
    flag: memory[offset + 16],
    reserved: [...memory.subarray(offset + 17, offset + 24)],
  };
}

test('an object slot is 24 bytes', () => {
  assert.strictEqual(sizeof.Object, 24);
});

test('objects, functions and Buffers read back as themselves', () => {
  const values = [{ a: 1 }, function named() {}, Buffer.from('x'), [1, 2], new Map(), Promise.resolve()];
  const memory = Buffer.alloc(24 * values.length + 3);
  assert.strictEqual(readObject(memory), undefined);
  // Slots need no alignment: offsets 0, 27, 51, ...
  const offsets = values.map((_, i) => (i === 0 ? 0 : 3 + 24 * i));
  for (const [i, value] of values.entries()) {
    assert.strictEqual(_writeObject(memory, offsets[i], value), undefined);
  }
  for (const [i, value] of values.entries()) {
    assert.strictEqual(readObject(memory, offsets[i]), value);
    _writeObject(memory, offsets[i], null);
  }
});

test('a rewrite replaces the object; null empties the slot and keeps env and flag', () => {
  const memory = Buffer.alloc(24);
  const a = { name: 'a' };
  const b = { name: 'b' };
  _writeObject(memory, 0, a);
  _writeObject(memory, 0, b);
  assert.strictEqual(readObject(memory, 0), b);

  const before = fields(memory);
  assert.notStrictEqual(before.env, 0n);
  assert.notStrictEqual(before.ref, 0n);
  memory[16] = 0x5a; // flag byte: never read, kept by a null write
  _writeObject(memory, 0, null);
  assert.strictEqual(readObject(memory, 0), undefined);
  assert.deepStrictEqual(fields(memory), { ...before, ref: 0n, flag: 0x5a });

  // Null into an empty slot changes nothing, whatever its other bytes hold.
  memory.fill(0x77);
  memory.fill(0, 8, 16);
  const empty = Buffer.from(memory);
  assert.strictEqual(_writeObject(memory, 0, null), undefined);
  assert.deepStrictEqual(memory, empty);
  assert.strictEqual(readObject(memory, 0), undefined);
});

test('a write sets bytes 0 to 16 and leaves bytes 17 to 23 untouched', () => {
  const memory = Buffer.alloc(32, 0xee);
  memory.fill(0, 4, 4 + 24);
  memory.fill(0xc3, 4 + 16, 4 + 24);
  const object = {};
  _writeObject(memory, 4, object);
  const slot = fields(memory, 4);
  assert.notStrictEqual(slot.env, 0n);
  assert.notStrictEqual(slot.ref, 0n);
  assert.strictEqual(slot.flag, 0);
  assert.deepStrictEqual(slot.reserved, [0xc3, 0xc3, 0xc3, 0xc3, 0xc3, 0xc3, 0xc3]);
  assert.deepStrictEqual([...memory.subarray(0, 4)], [0xee, 0xee, 0xee, 0xee]);
  assert.deepStrictEqual([...memory.subarray(28)], [0xee, 0xee, 0xee, 0xee]);
  // A second write in the same environment records the same environment.
  _writeObject(memory, 4, () => {});
  assert.strictEqual(fields(memory, 4).env, slot.env);
  _writeObject(memory, 4, null);
});

test('a slot whose reference field is 0 reads undefined and is writable, whatever else it holds', () => {
  const memory = Buffer.alloc(24, 0xff);
  memory.fill(0, 8, 16);
  assert.strictEqual(readObject(memory), undefined);
  const object = {};
  _writeObject(memory, 0, object);
  assert.strictEqual(readObject(memory), object);
  _writeObject(memory, 0, null);
});

test('unacceptable values raise a TypeError and leave the slot unchanged', () => {
  const memory = Buffer.alloc(24);
  const held = {};
  _writeObject(memory, 0, held);
  const before = Buffer.from(memory);
  const values = [
    ['missing', []],
    ['undefined', [undefined]],
    ['a number', [1]],
    ['a string', ['object']],
    ['a boolean', [true]],
    ['a symbol', [Symbol('v')]],
    ['a bigint', [1n]],
  ];
  for (const [label, rest] of values) {
    assert.throws(() => _writeObject(memory, 0, ...rest), NOT_AN_OBJECT, label);
    assert.deepStrictEqual(memory, before, label);
  }
  assert.strictEqual(readObject(memory), held);
  _writeObject(memory, 0, null);
});

test('the null address is refused first, also for unacceptable values', () => {
  const write = { name: 'Error', message: 'readObject: Cannot write to nullptr pointer' };
  const read = { name: 'Error', message: 'readObject: Cannot read from nullptr pointer' };
  const buf = Buffer.alloc(24);
  for (const [target, offset] of [
    [NULL, 0],
    [NULL, undefined],
    [buf, -address(buf)],
  ]) {
    for (const value of [{}, null, undefined, 7, Symbol('v')]) {
      assert.throws(() => _writeObject(target, offset, value), write);
    }
    assert.throws(() => readObject(target, offset), read);
  }
});

test(
  'argument 0 and the offset come before everything else',
  rawOnly('checked mode refuses such offsets before any conversion'),
  () => {
    for (const fn of [readObject, _writeObject]) {
      assert.throws(() => fn(), { name: 'TypeError', message: 'Buffer instance expected' });
      assert.throws(() => fn([], Symbol('x'), 5), { name: 'TypeError', message: 'Buffer instance expected' });
      assert.throws(() => fn(Buffer.alloc(24), Symbol('x'), 5), {
        name: 'TypeError',
        message: symbolToNumber,
      });
    }
  },
);

test('a slot does not keep its object alive; once collected it reads undefined', async () => {
  const memory = Buffer.alloc(48);
  const kept = { kept: true };
  let collected = false;
  const registry = new FinalizationRegistry(() => {
    collected = true;
  });
  (() => {
    const object = { big: new Array(1000).fill(1) };
    registry.register(object, 'slot object');
    _writeObject(memory, 0, object);
    _writeObject(memory, 24, kept);
  })();
  await gcUntil(() => collected, { message: 'the object held only by a slot collected' });
  assert.strictEqual(readObject(memory, 0), undefined);
  assert.strictEqual(readObject(memory, 24), kept);
  // A stale slot can be rewritten and cleared.
  _writeObject(memory, 0, kept);
  assert.strictEqual(readObject(memory, 0), kept);
  _writeObject(memory, 0, null);
  _writeObject(memory, 24, null);
});

test('slots written by another environment are refused, not resolved', async () => {
  const result = await runNode({ file: path.join(__dirname, '..', 'programs', 'foreign-slots.js'), timeout: 60000 });
  assertCleanExit(result, 'foreign-slots');
  assert.match(result.stdout, /^ok$/m);
});

test('a copy of a slot whose reference was deleted through the original is refused', () => {
  const memory = Buffer.alloc(48);
  const object = {};
  _writeObject(memory, 0, object);
  memory.copy(memory, 24, 0, 24);
  assert.strictEqual(readObject(memory, 24), object);
  _writeObject(memory, 0, null);
  const before = Buffer.from(memory.subarray(24, 48));
  assert.throws(() => readObject(memory, 24), {
    name: 'Error',
    message: 'readObject: Object slot belongs to another environment',
  });
  for (const value of [{}, null]) {
    assert.throws(() => _writeObject(memory, 24, value), {
      name: 'Error',
      message: 'writeObject: Object slot belongs to another environment',
    });
  }
  assert.deepStrictEqual(memory.subarray(24, 48), before);
});

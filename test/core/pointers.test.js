'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { address, isNull, readPointer, _writePointer, NULL } = require('../..');
const { gcUntil } = require('../support/gc');
const { symbolToNumber } = require('../support/host');
const { checkedPass, rawOnly } = require('../support/checked');

const TAG = Symbol.for('nodejs.bytewell.pointer_only');
const NOT_A_BUFFER = {
  name: 'TypeError',
  message: 'writePointer: Buffer instance expected as third argument',
};
const NOT_A_BOOLEAN = { name: 'TypeError', message: 'A boolean was expected' };

function storedAddress(slot, offset = 0) {
  return slot.readBigUInt64LE(offset);
}

test('a written pointer reads back as a Buffer over the same bytes', () => {
  const slot = Buffer.alloc(8);
  const target = Buffer.from('pointed-to bytes');
  assert.strictEqual(_writePointer(slot, 0, target), undefined);
  assert.strictEqual(storedAddress(slot), BigInt(address(target)));

  const view = readPointer(slot, 0, target.length);
  assert.strictEqual(view.length, target.length);
  assert.strictEqual(address(view), address(target));
  assert.strictEqual(view[TAG], undefined);
  view[0] = 0x50;
  assert.strictEqual(target.toString(), 'Pointed-to bytes');
});

test("the stored address is that of a view's first byte", () => {
  const big = Buffer.alloc(32);
  const slot = Buffer.alloc(8);
  _writePointer(slot, 0, big.subarray(12));
  assert.strictEqual(storedAddress(slot), BigInt(address(big) + 12));
});

test('slots may be unaligned and outside the addressed Buffer', () => {
  const memory = Buffer.alloc(64);
  const head = memory.subarray(0, 4);
  const target = Buffer.alloc(5, 7);
  for (const offset of [1, 3, 17, 40]) {
    _writePointer(head, offset, target);
    assert.strictEqual(storedAddress(memory, offset), BigInt(address(target)));
    assert.strictEqual(address(readPointer(head, offset, 5)), address(target));
  }
});

test('the read length is converted like an offset', rawOnly('checked mode takes integral Numbers only'), () => {
  const slot = Buffer.alloc(8);
  const target = Buffer.alloc(16);
  _writePointer(slot, 0, target);
  const cases = [
    [[], 1, true],
    [[0], 1, true],
    [[undefined], 1, true],
    [[NaN], 1, true],
    [[Infinity], 1, true],
    [[3.9], 3, false],
    [['8'], 8, false],
    [[16], 16, false],
  ];
  for (const [rest, length, tagged] of cases) {
    const view = readPointer(slot, 0, ...rest);
    assert.strictEqual(view.length, length, String(rest));
    assert.strictEqual(view[TAG] === true, tagged, String(rest));
    assert.strictEqual(address(view), address(target));
  }
  assert.throws(() => readPointer(slot, 0, Symbol('len')), {
    name: 'TypeError',
    message: symbolToNumber,
  });
  // A negative length wraps to a huge unsigned one, which Buffer.from refuses.
  assert.throws(() => readPointer(slot, 0, -1), { name: 'RangeError' });
});

test('a slot holding zero reads as a new zero-length Buffer over address 0', () => {
  const slot = Buffer.alloc(8);
  for (const length of checkedPass ? [undefined, 0, 1, 100] : [undefined, 0, 1, 100, -1]) {
    const view = readPointer(slot, 0, length);
    assert.strictEqual(view.length, 0);
    assert.strictEqual(isNull(view), true);
    assert.strictEqual(view[TAG], undefined);
    assert.notStrictEqual(view, NULL);
  }
});

test('readPointer refuses the null address before converting the length', () => {
  const error = { name: 'Error', message: 'readPointer: Cannot read from nullptr pointer' };
  assert.throws(() => readPointer(NULL), error);
  assert.throws(() => readPointer(NULL, 0, 8), error);
  assert.throws(() => readPointer(NULL, 0, Symbol('len')), error);
  const buf = Buffer.alloc(8);
  assert.throws(() => readPointer(buf, -address(buf), Symbol('len')), error);
});

test(
  'argument 0 is checked first, then the offset',
  rawOnly('checked mode refuses such offsets before any conversion'),
  () => {
    for (const fn of [readPointer, _writePointer]) {
      assert.throws(() => fn(), { name: 'TypeError', message: 'Buffer instance expected' });
      assert.throws(() => fn({}, Symbol('x'), 'bad'), {
        name: 'TypeError',
        message: 'Buffer instance expected',
      });
      assert.throws(() => fn(Buffer.alloc(8), Symbol('x'), 'bad'), {
        name: 'TypeError',
        message: symbolToNumber,
      });
    }
  },
);

test('_writePointer with null stores eight zero bytes and ignores the flag', () => {
  const slot = Buffer.alloc(12, 0xee);
  assert.strictEqual(_writePointer(slot, 2, null), undefined);
  assert.deepStrictEqual([...slot], [0xee, 0xee, 0, 0, 0, 0, 0, 0, 0, 0, 0xee, 0xee]);
  slot.fill(0xee);
  _writePointer(slot, 2, null, 1);
  _writePointer(slot, 2, null, 'yes', 'extra');
  assert.strictEqual(storedAddress(slot, 2), 0n);
});

test('_writePointer refuses values that are neither null nor a Buffer, storing nothing', () => {
  const slot = Buffer.alloc(8, 0xab);
  const values = [
    ['two arguments', []],
    ['undefined', [undefined]],
    ['a string', ['abc']],
    ['a number', [42]],
    ['a plain object', [{}]],
    ['an ArrayBuffer', [new ArrayBuffer(8)]],
    ['a string with true', ['abc', true]],
  ];
  for (const [label, rest] of values) {
    assert.throws(() => _writePointer(slot, 0, ...rest), NOT_A_BUFFER, label);
    assert.strictEqual(storedAddress(slot), 0xababababababababn, label);
  }
});

test('the retain flag is converted only when exactly four arguments are passed', () => {
  const slot = Buffer.alloc(8, 0xab);
  const target = Buffer.alloc(4);
  for (const flag of [1, 'true', null, undefined, {}]) {
    assert.throws(() => _writePointer(slot, 0, target, flag), NOT_A_BOOLEAN, String(flag));
    assert.strictEqual(storedAddress(slot), 0xababababababababn);
  }
  // Five arguments: the flag is not looked at.
  _writePointer(slot, 0, target, 1, 'fifth');
  assert.strictEqual(storedAddress(slot), BigInt(address(target)));
  _writePointer(slot, 0, target, false);
  assert.strictEqual(storedAddress(slot), BigInt(address(target)));
});

test('the null Buffer as value is a Buffer: it stores zero and its flag is converted', () => {
  const slot = Buffer.alloc(8, 0xab);
  assert.throws(() => _writePointer(slot, 0, NULL, 1), NOT_A_BOOLEAN);
  assert.strictEqual(storedAddress(slot), 0xababababababababn);
  _writePointer(slot, 0, NULL, true);
  assert.strictEqual(storedAddress(slot), 0n);
});

test('_writePointer at the null address raises before the value is looked at', () => {
  const error = { name: 'Error', message: 'writePointer: Cannot write to nullptr pointer' };
  const buf = Buffer.alloc(8);
  for (const rest of [[Buffer.alloc(8)], [null], ['not a buffer'], [], [Buffer.alloc(8), 1], [Buffer.alloc(8), true]]) {
    assert.throws(() => _writePointer(NULL, 0, ...rest), error);
    assert.throws(() => _writePointer(buf, -address(buf), ...rest), error);
  }
  // The process is still here: nothing was stored at address 0.
  assert.deepStrictEqual([...buf], [0, 0, 0, 0, 0, 0, 0, 0]);
});

// Writes a pointer to a fresh Buffer into `owner` and returns a probe that
// tells whether that Buffer has been collected.
function pointTo(owner, rest = [], offset = 0) {
  const state = { collected: false };
  const registry = new FinalizationRegistry(() => {
    state.collected = true;
  });
  let target = Buffer.alloc(64, 1);
  registry.register(target, 'target');
  _writePointer(owner, offset, target, ...rest);
  target = null;
  state.registry = registry;
  return state;
}

async function settle(rounds = 10) {
  for (let i = 0; i < rounds; i++) {
    globalThis.gc();
    await new Promise(setImmediate);
  }
}

test('without retention the pointed-to Buffer can be collected', async () => {
  const owner = Buffer.alloc(8);
  const three = pointTo(owner);
  const five = pointTo(owner, [true, 'fifth']);
  const falsy = pointTo(owner, [false]);
  await gcUntil(() => three.collected && five.collected && falsy.collected, {
    message: 'unretained targets collected',
  });
  assert.ok(owner);
});

test('a retained Buffer lives as long as the owner, also after the slot is cleared', async () => {
  let owner = Buffer.alloc(8);
  const probe = pointTo(owner, [true]);
  await settle();
  assert.strictEqual(probe.collected, false, 'kept while the owner lives');
  _writePointer(owner, 0, null);
  await settle();
  assert.strictEqual(probe.collected, false, 'kept after the slot is overwritten');

  const ownerGone = { collected: false };
  const registry = new FinalizationRegistry(() => {
    ownerGone.collected = true;
  });
  registry.register(owner, 'owner');
  owner = null;
  await gcUntil(() => ownerGone.collected && probe.collected, {
    message: 'owner and then its retained Buffer collected',
  });
});

test('every retaining write holds its own reference', async () => {
  let owner = Buffer.alloc(8);
  const state = { collected: 0 };
  const registry = new FinalizationRegistry(() => {
    state.collected++;
  });
  (() => {
    const target = Buffer.alloc(16);
    registry.register(target, 'target');
    _writePointer(owner, 0, target, true);
    _writePointer(owner, 0, target, true);
    const other = Buffer.alloc(16);
    registry.register(other, 'other');
    _writePointer(owner, 0, other, true);
  })();
  await settle();
  assert.strictEqual(state.collected, 0);
  owner = null;
  await gcUntil(() => state.collected === 2, { message: 'both retained Buffers released' });
});

test("retention is tied to the Buffer passed as argument 0, not to the slot's memory", async () => {
  const memory = Buffer.alloc(32);
  let view = memory.subarray(0, 4);
  const probe = pointTo(view, [true], 16);
  // The slot lies outside the view; the write went through the view.
  const viewGone = { collected: false };
  const registry = new FinalizationRegistry(() => {
    viewGone.collected = true;
  });
  registry.register(view, 'view');
  view = null;
  await gcUntil(() => viewGone.collected && probe.collected, {
    message: 'the view and then the Buffer it retained collected',
  });
  assert.strictEqual(memory.length, 32);
});

test('a Buffer that retains itself is not collected', async () => {
  const state = { collected: false };
  const registry = new FinalizationRegistry(() => {
    state.collected = true;
  });
  (() => {
    const self = Buffer.alloc(8);
    registry.register(self, 'self');
    _writePointer(self, 0, self, true);
  })();
  await settle(20);
  assert.strictEqual(state.collected, false);
});

'use strict';
// Array views of bytewell/layout: indexing, at, forEach, the cursor, a
// class made in constant time whatever the length; views over a
// WebAssembly.Memory that grows; the guard hook of a layout context.
const test = require('node:test');
const assert = require('node:assert');
const bytewell = require('../..');
const layout = require('../../lib/layout/index.js');
const { createLayout } = require('../../lib/layout/create.js');

const { struct, array, view, read, alloc } = layout;

const rec = struct({ id: 'int32_t', x: 'double', y: 'double' }, { name: 'rec' });

test('an array of structs: a[i], at, forEach, for … of and the cursor see the same elements', () => {
  const records = array(rec, 4);
  const memory = alloc(records, [{ id: 1, x: 0.5 }, { id: 2, x: 1.5 }, { id: 3 }, { id: 4, y: -1 }]);
  const a = view(records, memory);
  assert.strictEqual(a.length, 4);
  assert.deepStrictEqual([a[0].id, a[3].y, a[4], a['01'], a[-1]], [1, -1, undefined, undefined, undefined]);
  assert.deepStrictEqual([a.at(0).id, a.at(-1).id, a.at(1.7).id, a.at(4), a.at(-5)], [1, 4, 2, undefined, undefined]);
  const seen = [];
  a.forEach(function each(e, i, self) {
    seen.push([e.id, i, self === a, this]);
  }, 'this');
  assert.deepStrictEqual(
    seen,
    [1, 2, 3, 4].map((id, i) => [id, i, true, 'this']),
  );
  assert.deepStrictEqual(
    [...a].map((e) => e.x),
    [0.5, 1.5, 0, 0],
  );

  const cursor = a.cursor();
  const first = cursor.seek(0);
  assert.strictEqual(cursor.seek(2), first, 'one view moves');
  assert.strictEqual(first.id, 3);
  first.x = 9;
  assert.strictEqual(a[2].x, 9);
  const ids = [];
  for (const e of a.cursor()) ids.push(e.id);
  assert.deepStrictEqual(ids, [1, 2, 3, 4]);
  assert.strictEqual(Object.getPrototypeOf(first), Object.getPrototypeOf(a[0]));

  a[1] = { id: 20 };
  assert.strictEqual(read(records, memory)[1].id, 20);
  assert.ok(0 in a);
  assert.deepStrictEqual(Object.keys(a), []);
  for (const [run, name, message] of [
    [() => cursor.seek(4), RangeError, 'cursor struct rec[4]: 4 is not an index from 0 to 3'],
    [() => cursor.seek(0.5), RangeError, 'cursor struct rec[4]: 0.5 is not an index from 0 to 3'],
    [() => a.forEach(null), TypeError, 'forEach struct rec[4]: expected a function'],
    [
      () => {
        a[0] = 5;
      },
      TypeError,
      'write struct rec[4][0]: expected an object for struct rec',
    ],
  ]) {
    assert.throws(run, (error) => error.constructor === name && error.message === message);
  }
});

test('arrays of values that are no typed array, and flexible arrays, take the same methods', () => {
  const packed = struct({ tag: 'uint8_t', wire: 'uint16be[3]' }, { packed: true, name: 'wire' });
  const v = view(packed, alloc(packed, { wire: [1, 2, 3] }));
  assert.deepStrictEqual([v.wire.at(-1), v.wire.cursor().seek(1)], [3, 2]);
  const values = [];
  v.wire.forEach((x) => {
    values.push(x);
  });
  assert.deepStrictEqual(values, [1, 2, 3]);

  const message = struct({ count: 'uint32_t', items: array(rec, 0) }, { name: 'message' });
  const memory = Buffer.alloc(message.size + 3 * rec.size + 5);
  const m = view(message, memory);
  assert.strictEqual(m.items.length, 3);
  m.items[2].id = 7;
  assert.strictEqual(m.items.at(-1).id, 7);
  assert.strictEqual(m.items[3], undefined);
  assert.deepStrictEqual([...m.items.cursor()].length, 3);
});

test('a view of array(rec, 10,000,000) is made without anything per element', () => {
  const n = 10_000_000;
  const memory = Buffer.alloc(n * rec.size);
  const big = array(rec, n);
  global.gc();
  const before = process.memoryUsage().heapUsed;
  const a = view(big, memory);
  const last = a[n - 1];
  last.id = 5;
  const flexible = view(struct({ count: 'int', items: array(rec, 0) }), memory);
  const after = process.memoryUsage().heapUsed;
  assert.ok(after - before < 1 << 20, `the heap grew by ${after - before} bytes`);
  assert.strictEqual(a.length, n);
  assert.strictEqual(a.at(-1).id, 5);
  assert.strictEqual(flexible.items.length, Math.floor((memory.length - 8) / rec.size));
});

test('views over a WebAssembly.Memory see its new buffer after memory.grow()', () => {
  const wasm = new WebAssembly.Memory({ initial: 1, maximum: 4 });
  const shape = struct({ id: 'int32_t', ratio: 'double', bytes: 'uint8_t[4]', wire: 'uint16be[2]' }, { name: 'shape' });
  const s = view(shape, wasm, 64);
  const list = view(array(rec, 3), wasm, 1024);
  s.id = 1;
  s.ratio = 0.25;
  list[1].id = 11;
  const cursor = list.cursor();
  const old = wasm.buffer;
  wasm.grow(1);
  assert.strictEqual(old.byteLength, 0, 'the old buffer is detached');
  assert.strictEqual(s.id, 1);
  s.id = 2;
  s.wire[1] = 0x0102;
  assert.strictEqual(s.ratio, 0.25);
  assert.ok(s.bytes.buffer === wasm.buffer);
  assert.strictEqual(list[1].id, 11);
  assert.strictEqual(cursor.seek(1).id, 11);
  const bytes = new DataView(wasm.buffer);
  assert.strictEqual(bytes.getInt32(64, true), 2);
  assert.strictEqual(bytes.getUint16(64 + shape.offsetof('wire') + 2, false), 0x0102);
  assert.strictEqual(read(shape, wasm, 64).id, 2);
  assert.strictEqual(view(shape, wasm, 65536).id, 0, 'the grown memory has room');
});

test("a layout context's guard sees every access to memory reached through an address, and nothing else", () => {
  const calls = [];
  const guarded = createLayout(bytewell, {
    guard(buffer, offset, length, isWrite, where) {
      assert.ok(Buffer.isBuffer(buffer));
      calls.push([bytewell.address(buffer, offset), length, isWrite, where]);
    },
  });
  const point = guarded.struct({ x: 'int32_t', y: 'double' }, { name: 'point' });
  const memory = guarded.alloc(array(point, 2));
  const at = bytewell.address(memory);
  const own = guarded.view(point, memory);
  own.x = own.x + 1;
  guarded.read(point, memory);
  assert.deepStrictEqual(calls, [], 'memory JavaScript owns is not guarded');

  const p = guarded.view(point, at);
  p.x = 3;
  void p.y;
  guarded.read(point, at);
  guarded.write(point, at, 0, { y: 1 });
  void guarded.view(array(point, 2), at)[1];
  assert.deepStrictEqual(calls, [
    [at, 16, false, 'view struct point'],
    [at, 4, true, 'write struct point.x'],
    [at + 8, 8, false, 'view struct point.y'],
    [at, 16, false, 'read struct point'],
    [at, 16, true, 'write struct point'],
    [at, 32, false, 'view struct point[2]'],
    [at + 16, 16, false, 'view struct point[2][1]'],
  ]);
  assert.throws(
    () =>
      createLayout(bytewell, {
        guard() {
          throw new RangeError('refused');
        },
      }).view(point, at).x,
    { name: 'RangeError', message: 'refused' },
  );

  const getter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(view(point, memory)), 'x').get;
  assert.ok(!/guard/.test(String(getter)), 'no guard code without a guard');
});

test('following a T* field again serves the memory a live view of the target holds', () => {
  const { MEMORY } = require('../../lib/layout/access/memory.js');
  const node = struct({ value: 'int', next: layout.pointer(() => node) }, { name: 'node' });
  const tail = alloc(node, { value: 2 });
  const head = view(node, alloc(node, { value: 1, next: view(node, tail) }));
  const first = head.next;
  const again = head.next;
  assert.notStrictEqual(first, again);
  assert.strictEqual(again[MEMORY], first[MEMORY], 'no new Buffer for the same target');
  again.value = 3;
  assert.strictEqual(first.value, 3);
  assert.strictEqual(view(node, tail).value, 3);
  head.next = alloc(node, { value: 4 });
  assert.strictEqual(head.next.value, 4, 'a rewritten field leads to its new target');
});

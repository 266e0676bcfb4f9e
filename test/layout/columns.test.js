'use strict';
// a.column(path) of an array view of structs: one numeric field of every
// element, read and written by index, checked against views, read(), the
// Buffer's own methods and a WebAssembly module's code; a typed array
// exactly where one strides over the elements; in bytewell/layout and
// bytewell/checked/layout.
const test = require('node:test');
const assert = require('node:assert');
const { MODULE } = require('../support/wasm-records.js');

const LAYERS = [
  ['bytewell/layout', require('../../lib/layout/index.js')],
  ['bytewell/checked/layout', require('../../lib/checked/layout/index.js')],
];

for (const [name, layout] of LAYERS) {
  const { struct, array, view, read, alloc, bits } = layout;
  const pos = struct({ x: 'float', y: 'int16_t' }, { name: 'pos' });
  const rec = struct({ id: 'int32_t', value: 'double', pos, big: 'int64_t', tag: 'char[4]' }, { name: 'rec' });

  test(`${name}: a column reads and writes one field of every element, flat or nested`, () => {
    const n = 5;
    const memory = alloc(
      array(rec, n),
      Array.from({ length: n }, (_, i) => ({
        id: i,
        value: i / 4,
        pos: { x: i * 2, y: -i },
        big: 2n ** 40n + BigInt(i),
      })),
    );
    const a = view(array(rec, n), memory);
    const value = a.column('value');
    const x = a.column('pos.x');
    const y = a.column('pos.y');
    const big = a.column('big');
    assert.deepStrictEqual([value.length, x.length, y.length, big.length], [n, n, n, n]);
    for (let i = 0; i < n; i++) {
      const at = i * rec.size;
      assert.strictEqual(value.get(i), memory.readDoubleLE(at + rec.offsetof('value')));
      assert.strictEqual(x.get(i), memory.readFloatLE(at + rec.offsetof('pos.x')));
      assert.strictEqual(y.get(i), memory.readInt16LE(at + rec.offsetof('pos.y')));
      assert.strictEqual(big.get(i), memory.readBigInt64LE(at + rec.offsetof('big')));
    }
    value.set(3, 0.125);
    y.set(4, -300);
    big.set(0, -1);
    big.set(1, 2n ** 62n);
    assert.deepStrictEqual(
      [a[3].value, a[4].pos.y, read(array(rec, n), memory)[0].big, memory.readBigInt64LE(rec.size + 24)],
      [0.125, -300, -1n, 2n ** 62n],
    );
    for (const i of [-1, n, n + 1, 1.5, Number.NaN, '2x']) {
      assert.strictEqual(value.get(i), undefined, `get(${i})`);
    }
    const before = Buffer.from(memory);
    for (const [run, kind, message] of [
      [
        () => value.set(n, 1),
        RangeError,
        `write struct rec[${n}][${n}].value: index ${n} is out of range for length ${n}`,
      ],
      [() => y.set(-1, 1), RangeError, `write struct rec[${n}][-1].pos.y: index -1 is out of range for length ${n}`],
      [() => y.set(0.5, 1), RangeError, `write struct rec[${n}][0.5].pos.y: index 0.5 is out of range for length ${n}`],
      [
        () => y.set(2, 40000),
        RangeError,
        `write struct rec[${n}][2].pos.y: 40000 is out of range for int16_t (an integer from -32768 to 32767)`,
      ],
      [() => big.set(2, 2n ** 63n), RangeError, null],
      [() => value.set(1, 'one'), TypeError, null],
    ]) {
      assert.throws(run, (error) => error.constructor === kind && (message === null || error.message === message));
    }
    assert.deepStrictEqual(memory, before, 'refused writes change nothing');
    // The same field written through the view and through the column.
    a[2].pos.y = 77;
    const viewed = Buffer.from(memory);
    y.set(2, 0);
    assert.notDeepStrictEqual(memory, viewed);
    y.set(2, 77);
    assert.deepStrictEqual(memory, viewed);
  });

  test(`${name}: a column is a typed array exactly where one strides over the elements`, () => {
    const one = struct({ v: 'double' }, { name: 'one' });
    const memory = alloc(array(one, 4), [{ v: 1 }, { v: 2 }, { v: 3 }, { v: 4 }]);
    const column = view(array(one, 4), memory).column('v');
    assert.ok(column instanceof Float64Array);
    assert.strictEqual(column.buffer, memory.buffer);
    assert.deepStrictEqual([...column], [1, 2, 3, 4]);
    column[1] = 20;
    assert.strictEqual(memory.readDoubleLE(8), 20);
    // The same element one byte further on: no typed array can stride there.
    const shifted = Buffer.alloc(33);
    memory.copy(shifted, 1);
    const unaligned = view(array(one, 4), shifted, 1).column('v');
    assert.ok(!ArrayBuffer.isView(unaligned));
    assert.deepStrictEqual(
      [0, 1, 2, 3].map((i) => unaligned.get(i)),
      [1, 20, 3, 4],
    );
    // Packed, big-endian or wider than one number: objects that read the same bytes.
    const packed = struct({ tag: 'uint8_t', v: 'uint32_t', w: 'uint16be' }, { packed: true, name: 'packed' });
    const bytes = alloc(array(packed, 3), [
      { v: 1, w: 0x0102 },
      { v: 0xffffffff, w: 2 },
      { v: 3, w: 0xfffe },
    ]);
    const a = view(array(packed, 3), bytes);
    const v = a.column('v');
    const w = a.column('w');
    assert.deepStrictEqual(
      [0, 1, 2].map((i) => [v.get(i), w.get(i)]),
      [0, 1, 2].map((i) => [bytes.readUInt32LE(i * 7 + 1), bytes.readUInt16BE(i * 7 + 5)]),
    );
    w.set(1, 0xabcd);
    assert.strictEqual(bytes.readUInt16BE(7 + 5), 0xabcd);
    const wide = struct({ v: 'uint16be' }, { name: 'wide' });
    assert.ok(!ArrayBuffer.isView(view(array(wide, 2), alloc(array(wide, 2))).column('v')));
  });

  test(`${name}: a column is refused for a field that is no number, and for elements that are no structs`, () => {
    const flags = struct({ on: bits('uint32_t', 1), value: 'int32_t' }, { name: 'flags' });
    const a = view(array(rec, 2), alloc(array(rec, 2)));
    const f = view(array(flags, 2), alloc(array(flags, 2)));
    const packed = struct({ tag: 'uint8_t', words: 'uint16be[2]' }, { packed: true, name: 'wire' });
    const words = view(packed, alloc(packed)).words;
    for (const [run, kind, message] of [
      [() => a.column('pos'), TypeError, 'column struct rec[2]: pos is not a numeric field'],
      [() => a.column('tag'), TypeError, 'column struct rec[2]: tag is not a numeric field'],
      [() => a.column('nope'), TypeError, 'column struct rec[2].nope: no such field'],
      [() => a.column(''), TypeError, 'column struct rec[2]: expected a field path string'],
      [() => f.column('on'), TypeError, 'column struct flags[2]: on is not a numeric field'],
      [() => words.column('x'), TypeError, 'column uint16be[2]: its elements are no structs or unions'],
    ]) {
      assert.throws(run, (error) => error.constructor === kind && error.message === message);
    }
    assert.strictEqual(f.column('value').length, 2);
  });

  test(`${name}: a column over a WebAssembly module's memory sees what it writes, before and after it grows`, async () => {
    const { instance } = await WebAssembly.instantiate(MODULE);
    const { memory, fill, grow, sum } = instance.exports;
    const record = struct({ id: 'uint32_t', square: 'int32_t' }, { name: 'record' });
    fill(64, 8);
    const records = view(array(record, 8), memory, 64);
    const squares = records.column('square');
    const ids = records.column('id');
    assert.deepStrictEqual(
      Array.from({ length: 8 }, (_, i) => squares.get(i)),
      Array.from({ length: 8 }, (_, i) => i * i),
    );
    squares.set(7, 1000);
    assert.strictEqual(sum(64, 8), 0 + 1 + 4 + 9 + 16 + 25 + 36 + 1000);
    const before = memory.buffer;
    assert.strictEqual(grow(1), 1);
    assert.strictEqual(before.byteLength, 0, 'the old buffer is detached');
    assert.strictEqual(squares.get(6), 36);
    assert.strictEqual(ids.get(5), 5);
    squares.set(6, 100);
    assert.strictEqual(sum(64, 8), 0 + 1 + 4 + 9 + 16 + 25 + 100 + 1000);
    memory.grow(1);
    ids.set(0, 9);
    assert.strictEqual(new DataView(memory.buffer).getUint32(64, true), 9);
  });
}

'use strict';
// What views take and what they refuse, in bytewell/layout and in
// bytewell/checked/layout: an array view's indices are exactly those in
// range (reads past them are undefined, writes a RangeError that changes
// no memory, `in` false), and no view of a struct, union or array takes a
// property its layout does not have.
const test = require('node:test');
const assert = require('node:assert');

const LAYERS = [
  ['bytewell/layout', require('../../lib/layout/index.js')],
  ['bytewell/checked/layout', require('../../lib/checked/layout/index.js')],
];

// Sloppy code, where the engine ignores a refused assignment.
const sloppySet = new Function('o', 'k', 'v', 'o[k] = v; return o[k];');

function fixtures(layout) {
  const { struct, union, array, view, alloc } = layout;
  const rec = struct({ id: 'int32_t', x: 'double' }, { name: 'rec' });
  const wire = struct({ tag: 'uint8_t', words: 'uint16be[3]' }, { packed: true, name: 'wire' });
  const message = struct({ count: 'uint32_t', items: array(rec, 0) }, { name: 'message' });
  const either = union({ i: 'int32_t', f: 'float' }, { name: 'either' });
  const outer = struct({ inner: rec, grid: array(array(rec, 2), 2), u: either }, { name: 'outer' });
  const records = alloc(array(rec, 3), [{ id: 1 }, { id: 2 }, { id: 3 }]);
  // Room for two records after the header, and a few bytes that hold none.
  const messageMemory = Buffer.alloc(message.size + 2 * rec.size + 5);
  const outerMemory = alloc(outer);
  const o = view(outer, outerMemory);
  // [label, array view, its length, the bytes under it, a value for an element]
  const arrays = [
    ['array(struct rec, 3)', view(array(rec, 3), records), 3, records, { id: 9 }],
    ['uint16be[3] in a packed struct', view(wire, alloc(wire)).words, 3, null, 7],
    ['a flexible struct rec[]', view(message, messageMemory).items, 2, messageMemory, { id: 9 }],
    ['struct rec[2][2], the outer array', o.grid, 2, outerMemory, [{ id: 9 }]],
    ['struct rec[2], an inner array', o.grid[1], 2, outerMemory, { id: 9 }],
  ];
  // [label, view, a field it has]
  const views = [
    ['a struct view', view(rec, alloc(rec)), 'x'],
    ['a union view', view(either, alloc(either)), 'f'],
    ['a nested struct view', o.inner, 'x'],
    ['a nested union view', o.u, 'i'],
    ['an element of an array view', o.grid[0][1], 'id'],
    ['a cursor view', view(array(rec, 3), records).cursor().seek(2), 'x'],
    ...arrays.map(([label, a]) => [label, a, 'length']),
  ];
  return { arrays, views };
}

for (const [name, layout] of LAYERS) {
  test(`${name}: an array view reads undefined past its length, refuses writes there, and 'in' holds for its indices`, () => {
    for (const [label, a, length, memory, value] of fixtures(layout).arrays) {
      assert.strictEqual(a.length, length, label);
      const before = memory === null ? null : Buffer.from(memory);
      for (const key of [length, length + 1, 2 ** 32, -1, '-0', 1.5, 1e21, Number.NaN, -Infinity]) {
        assert.strictEqual(a[key], undefined, `${label}: a[${String(key)}]`);
        assert.strictEqual(key in a, false, `${label}: ${String(key)} in a`);
        assert.throws(
          () => {
            a[key] = value;
          },
          (error) =>
            error instanceof RangeError &&
            error.message.endsWith(`: index ${String(key)} is out of range for length ${length}`) &&
            error.message.startsWith('write '),
          `${label}: a[${String(key)}] = …`,
        );
        assert.strictEqual(a[key], undefined, `${label}: a[${String(key)}] after the write`);
      }
      if (before !== null) assert.deepStrictEqual(memory, before, `${label}: the memory is unchanged`);
      for (let i = 0; i < length; i++) assert.ok(i in a, `${label}: ${i} in a`);
      assert.ok('at' in a && 'length' in a && !('nope' in a), `${label}: names`);
      assert.strictEqual(`${length}` in a, false);
      // Not numbers as a typed array reads them: names, which are refused.
      for (const key of [`0${length - 1}`, '1e3', ' 1']) {
        assert.strictEqual(key in a, false);
        assert.throws(() => {
          a[key] = value;
        }, TypeError);
      }
    }
  });

  test(`${name}: views of structs, unions and arrays take no new properties, and nothing is written`, () => {
    for (const [label, v, field] of fixtures(layout).views) {
      const shown = JSON.stringify(v);
      for (const key of ['valeu', 'constructor2', Symbol('mine')]) {
        assert.throws(
          () => {
            v[key] = 3;
          },
          (error) => error instanceof TypeError && error.constructor === TypeError,
          `${label}: v[${String(key)}] = 3`,
        );
        assert.strictEqual(v[key], undefined, `${label}: ${String(key)} after a refused write`);
        assert.strictEqual(sloppySet(v, key, 3), undefined, `${label}: sloppy code writes nothing either`);
        assert.strictEqual(Reflect.set(v, key, 3), false);
        assert.ok(!Object.hasOwn(v, key) && !(key in v), `${label}: ${String(key)} is not a property`);
      }
      assert.strictEqual(JSON.stringify(v), shown, `${label}: its memory is unchanged`);
      assert.ok(field in v, `${label}: ${field} is there`);
    }
    // The fields still write.
    const { struct, view, alloc } = layout;
    const point = struct({ value: 'int32_t' }, { name: 'point' });
    const p = view(point, alloc(point));
    p.value = 3;
    assert.strictEqual(p.value, 3);
    assert.deepStrictEqual(Object.keys(p), []);
  });
}

test('an array view of a flexible array holds the indices its memory holds, after a WebAssembly memory grows too', () => {
  const layout = require('../../lib/layout/index.js');
  const { struct, array, view } = layout;
  const rec = struct({ id: 'int32_t', x: 'double' }, { name: 'rec' });
  const wasm = new WebAssembly.Memory({ initial: 1, maximum: 2 });
  const tail = view(struct({ n: 'uint32_t', items: array(rec, 0) }, { name: 'tail' }), wasm, 65536 - 8 - 3 * 16);
  assert.strictEqual(tail.items.length, 3);
  assert.deepStrictEqual([2 in tail.items, 3 in tail.items], [true, false]);
  assert.throws(() => {
    tail.items[3] = { id: 1 };
  }, /^RangeError: write struct rec\[\]\[3\]: index 3 is out of range for length 3$/);
  // A page more behind it, seen before anything else touched the memory.
  const items = tail.items;
  wasm.grow(1);
  const more = 3 + 65536 / rec.size;
  assert.deepStrictEqual([items.length, more - 1 in items, more in items], [more, true, false]);
  items[more - 1] = { id: 5 };
  assert.strictEqual(new DataView(wasm.buffer).getInt32(2 * 65536 - rec.size, true), 5);
});

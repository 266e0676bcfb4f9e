'use strict';
// write refuses a value with a key its type does not have, or a field value
// out of range, before it stores anything: the memory is as it was, however
// many valid writes of the same shape came before (so whatever the engine
// made of the write function by then refuses it too), and whatever the
// value object did to its keys between writes.
const test = require('node:test');
const assert = require('node:assert');
const { cdef, write, read, alloc, view } = require('../../lib/layout/index.js');

const types = cdef(`
  struct inner { int x; short y; };
  struct rec {
    int a;
    unsigned char b;
    double c;
    long long d;
    unsigned flags : 3;
    struct inner in;
    short arr[3];
    struct inner *p;
    char *name;
  };
`);
const rec = types['struct rec'];
const inner = types['struct inner'];
const WARM = 20000;

const base = () => ({ a: 1, b: 2, c: 0.5, d: 4n, flags: 5 });

// `count` valid writes of objects shaped like `shape()`, each with other
// values, so the last one is what the memory holds before the bad write.
function warmed(shape, count = WARM) {
  const memory = alloc(rec, { a: -7, name: 'kept', p: view(inner, alloc(inner, { x: 3 })) });
  for (let i = 0; i < count; i++) {
    const value = shape();
    if ('a' in value && Object.getOwnPropertyDescriptor(value, 'a')?.writable) value.a = i;
    write(rec, memory, 0, value);
  }
  return memory;
}

function refusedUnchanged(memory, value, expected) {
  const before = Buffer.from(memory);
  const kept = read(rec, memory);
  assert.throws(() => write(rec, memory, 0, value), expected);
  assert.deepStrictEqual(Buffer.from(memory), before);
  assert.deepStrictEqual(read(rec, memory), kept);
}

const unknown = (key) => ({ name: 'TypeError', message: `write struct rec.${key}: struct rec has no such field` });

test('keys that change between writes of one shape are checked at every write', async (t) => {
  const cases = [
    { name: 'an added key', shape: base, bad: () => ({ ...base(), extra: 1 }), error: unknown('extra') },
    {
      name: 'a key deleted and an unknown one added in its place',
      shape: base,
      bad: () => {
        const v = base();
        delete v.b;
        v.bb = 2;
        return v;
      },
      error: unknown('bb'),
    },
    {
      name: 'the same keys in another order, then one more',
      shape: () => ({ flags: 1, d: 2n, c: 3, b: 4, a: 5 }),
      bad: () => ({ flags: 1, d: 2n, c: 3, b: 4, a: 5, zz: 0 }),
      error: unknown('zz'),
    },
    {
      name: 'a getter for an unknown key',
      shape: base,
      bad: () => Object.defineProperty(base(), 'ghost', { get: () => 1, enumerable: true, configurable: true }),
      error: unknown('ghost'),
    },
    {
      name: 'a proxy whose keys include an unknown one',
      shape: () => new Proxy(base(), {}),
      bad: () =>
        new Proxy(base(), {
          ownKeys: (target) => [...Reflect.ownKeys(target), 'hidden'],
          getOwnPropertyDescriptor: (target, key) =>
            key === 'hidden'
              ? { value: 1, enumerable: true, configurable: true, writable: true }
              : Reflect.getOwnPropertyDescriptor(target, key),
        }),
      error: unknown('hidden'),
    },
    {
      name: 'a key given to the very object written before',
      shared: true,
      error: unknown('later'),
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      if (c.shared) {
        const value = base();
        const memory = warmed(() => value);
        value.later = 1;
        refusedUnchanged(memory, value, c.error);
        delete value.later;
        value.a = 99;
        write(rec, memory, 0, value);
        assert.strictEqual(read(rec, memory).a, 99);
        return;
      }
      refusedUnchanged(warmed(c.shape), c.bad(), c.error);
    });
  }
});

test('what changes between writes and is no unknown key is written as before', () => {
  const memory = warmed(base);
  const calls = [];
  const cases = [
    [
      { flags: 1, d: 2n, c: 3, b: 4, a: 5 },
      { a: 5, b: 4, c: 3, d: 2n, flags: 1 },
    ],
    [
      Object.defineProperty({ b: 6 }, 'a', {
        get: () => {
          calls.push('a');
          return 8;
        },
        enumerable: true,
      }),
      { a: 8, b: 6 },
    ],
    [new Proxy({ a: 9, c: 1.5 }, {}), { a: 9, c: 1.5 }],
    [{ ...base(), [Symbol('not a field')]: 1, a: 10 }, { a: 10 }],
    [Object.assign(Object.create({ [Symbol('inherited')]: 1 }), { a: 11 }), { a: 11 }],
    [Object.assign(Object.create({ inherited: 1 }), { a: 13 }), { a: 13 }],
    [Object.defineProperty({ a: 12 }, 'hidden', { value: 1, enumerable: false }), { a: 12 }],
  ];
  for (const [value, expected] of cases) {
    write(rec, memory, 0, value);
    const got = read(rec, memory);
    for (const [key, v] of Object.entries(expected)) assert.strictEqual(got[key], v, key);
  }
  assert.deepStrictEqual(calls, ['a']);
});

test('a value a field cannot hold is refused with the memory as it was', async (t) => {
  const elsewhere = view(types['struct rec'], alloc(rec));
  const cases = [
    ['the last integer out of range', { ...base(), b: 256 }, RangeError, /rec\.b: 256 is out of range/],
    ['a fraction for an int', { ...base(), a: 1.5 }, RangeError, /rec\.a: 1\.5 is not an integer/],
    ['a string for a double', { ...base(), c: '1' }, TypeError, /rec\.c: expected a number/],
    ['a 64-bit integer out of range', { ...base(), d: 2n ** 63n }, RangeError, /rec\.d: \d+ is out of range/],
    ['a bitfield out of range', { ...base(), flags: 8 }, RangeError, /rec\.flags: 8 is out of range/],
    ['a nested field out of range', { ...base(), in: { x: 1, y: 40000 } }, RangeError, /rec\.in\.y: 40000/],
    ['an unknown nested key', { ...base(), in: { x: 1, z: 1 } }, TypeError, /rec\.in\.z: struct inner has no/],
    ['an array element out of range', { ...base(), arr: [1, 2, 1e6] }, RangeError, /rec\.arr\[2\]: 1000000/],
    ['too many array elements', { ...base(), arr: [1, 2, 3, 4] }, RangeError, /rec\.arr: 4 elements/],
    ['a view of another type for a pointer', { ...base(), p: elsewhere }, TypeError, /rec\.p: expected a view/],
    ['a number for a char*', { ...base(), name: 5 }, TypeError, /rec\.name: expected a string/],
  ];
  for (const [name, value, type, message] of cases) {
    await t.test(name, () => {
      refusedUnchanged(warmed(base), value, (error) => error instanceof type && message.test(error.message));
    });
  }
});

test('a refused write leaves pointer fields and what they keep alive as they were', () => {
  const target = alloc(inner, { x: 42 });
  const memory = alloc(rec, { p: view(inner, target), name: 'old' });
  for (let i = 0; i < WARM; i++) write(rec, memory, 0, { a: i, name: 'old' });
  const other = alloc(inner, { x: 7 });
  assert.throws(() => write(rec, memory, 0, { p: view(inner, other), name: 'new', a: 2 ** 31 }), RangeError);
  const v = view(rec, memory);
  assert.strictEqual(v.p.x, 42);
  assert.strictEqual(v.name, 'old');
});

test('a wasm32 pointer field that refuses its value leaves the fields before it as they were', () => {
  const wasm = require('../../lib/layout/index.js').createLayout({ target: 'wasm32' });
  const { 'struct item': item } = wasm.cdef('struct item { int n; struct item *next; char *label; };');
  const space = Buffer.alloc(64);
  wasm.write(item, space, 0, { n: 1, next: 16, label: 32 });
  for (let i = 0; i < WARM; i++) wasm.write(item, space, 0, { n: i, next: 16 });
  const before = Buffer.from(space);
  const elsewhere = wasm.view(item, Buffer.alloc(16));
  for (const [value, message] of [
    [{ n: 5, next: elsewhere }, /item\.next: .* is in other memory/],
    [{ n: 5, label: 'text' }, /item\.label: a wasm32 char\* holds an offset/],
    [{ n: 5, next: 2 ** 32 }, /item\.next: 4294967296 is not a wasm32 offset/],
  ]) {
    assert.throws(() => wasm.write(item, space, 0, value), message);
    assert.deepStrictEqual(space, before);
  }
});

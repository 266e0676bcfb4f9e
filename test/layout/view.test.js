'use strict';
// Views, read/write/alloc and pointer fields of bytewell/layout over
// memory JavaScript allocates; what pointer fields keep alive.
const test = require('node:test');
const assert = require('node:assert');
const bytewell = require('../..');
const layout = require('../../lib/layout/index.js');
const { gcUntil, turn } = require('../support/gc');
const { runNode, assertCleanExit } = require('../support/child');
const { keptAt } = require('../../lib/layout/access/keep-alive.js');
const { sourcesOf } = require('../../lib/layout/access/emit.js');

const { address } = bytewell;

const { struct, union, array, pointer, bits, aligned, enumType, view, read, write, alloc } = layout;

const tm = struct(
  {
    tm_sec: 'int',
    tm_min: 'int',
    tm_hour: 'int',
    tm_mday: 'int',
    tm_mon: 'int',
    tm_year: 'int',
    tm_wday: 'int',
    tm_yday: 'int',
    tm_isdst: 'int',
    tm_gmtoff: 'long',
    tm_zone: 'char*',
  },
  { name: 'tm' },
);

const node = struct({ value: 'int', name: 'char*', next: pointer(() => node) }, { name: 'node' });

test("a view reads and writes the memory in place, at the layout's offsets", () => {
  const memory = alloc(tm);
  const v = view(tm, memory);
  v.tm_year = 125;
  v.tm_gmtoff = 3600;
  v.tm_zone = 'CET';
  assert.strictEqual(memory.readInt32LE(tm.offsetof('tm_year')), 125);
  assert.strictEqual(memory.readBigInt64LE(tm.offsetof('tm_gmtoff')), 3600n);
  memory.writeInt32LE(59, tm.offsetof('tm_sec'));
  assert.strictEqual(v.tm_sec, 59);
  assert.strictEqual(v.tm_gmtoff, 3600n);
  assert.strictEqual(v.tm_zone, 'CET');
  assert.strictEqual(bytewell.readCString(bytewell.readPointer(memory, tm.offsetof('tm_zone'))), 'CET');
  v.tm_gmtoff = -7200n;
  assert.strictEqual(memory.readBigInt64LE(tm.offsetof('tm_gmtoff')), -7200n);
  v.tm_zone = null;
  assert.strictEqual(v.tm_zone, null);
  assert.ok(bytewell.isNull(bytewell.readPointer(memory, tm.offsetof('tm_zone'))));
});

test('every view of a layout shares one prototype; fields are accessors on it', () => {
  const a = view(tm, alloc(tm));
  const b = view(tm, Buffer.alloc(100), 8);
  assert.strictEqual(Object.getPrototypeOf(a), Object.getPrototypeOf(b));
  assert.deepStrictEqual(Object.keys(a), []);
  const descriptor = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(a), 'tm_sec');
  assert.strictEqual(typeof descriptor.get, 'function');
  assert.strictEqual(typeof descriptor.set, 'function');
});

test('views over a typed array, an ArrayBuffer, another view, at an offset', () => {
  const point = struct({ x: 'int32_t', y: 'int32_t' });
  const ints = new Int32Array([1, 2, 3, 4]);
  assert.strictEqual(view(point, ints, 8).y, 4);
  assert.strictEqual(view(point, ints.buffer, 4).x, 2);
  const pair = struct({ a: point, b: point });
  const outer = view(pair, ints);
  assert.strictEqual(view(point, outer, 8).x, 3);
  assert.strictEqual(outer.b.y, 4);
});

test("nested members are views; anonymous members' fields belong to the outer view", () => {
  const value = struct(
    [
      ['kind', 'int'],
      [null, union({ i: 'int32_t', f: 'float' })],
      ['origin', struct({ x: 'double', y: 'double' }, { name: 'point' })],
    ],
    { name: 'value' },
  );
  const memory = alloc(value, { kind: 2, f: 1.5, origin: { y: 4 } });
  const v = view(value, memory);
  assert.strictEqual(v.f, 1.5);
  assert.strictEqual(v.i, memory.readInt32LE(value.offsetof('i')));
  assert.strictEqual(v.origin.y, 4);
  v.origin.x = -1;
  assert.strictEqual(memory.readDoubleLE(value.offsetof('origin.x')), -1);
  v.origin = { y: 8 };
  assert.deepStrictEqual(read(value, memory), { kind: 2, i: v.i, f: 1.5, origin: { x: -1, y: 8 } });
});

test('arrays of numbers are typed arrays over the bytes where they are aligned', () => {
  const s = struct({ tag: 'uint8_t', grid: 'int32_t[2][3]', big: 'uint64_t[2]', ratios: 'double[2]' });
  const memory = alloc(s);
  const v = view(s, memory);
  assert.ok(v.grid[1] instanceof Int32Array);
  assert.ok(v.big instanceof BigUint64Array);
  assert.ok(v.ratios instanceof Float64Array);
  v.grid[1][2] = -9;
  assert.strictEqual(memory.readInt32LE(s.offsetof('grid') + 20), -9);
  assert.strictEqual(v.grid[1].buffer, memory.buffer);
});

test('unaligned, byte-swapped and bool arrays are array views over the bytes', () => {
  const packed = struct(
    { tag: 'uint8_t', values: 'int32_t[3]', wire: 'uint16be[2]', flags: 'bool[2]' },
    { packed: true, name: 'packed' },
  );
  const memory = alloc(packed, { values: [1, -2, 3], wire: [0x0102, 3] });
  const v = view(packed, memory);
  for (const name of ['values', 'wire', 'flags']) {
    assert.ok(!ArrayBuffer.isView(v[name]), name);
  }
  assert.deepStrictEqual([...v.values], [1, -2, 3]);
  assert.strictEqual(v.values.length, 3);
  assert.deepStrictEqual(memory.subarray(13, 15), Buffer.from([1, 2]));
  v.flags[1] = true;
  assert.deepStrictEqual([...v.flags], [false, true]);
  v.values[2] = 7;
  assert.strictEqual(memory.readInt32LE(9), 7);
  assert.deepStrictEqual(read(packed, memory), { tag: 0, values: [1, -2, 7], wire: [258, 3], flags: [false, true] });
});

test('char arrays hold text in read and write; arrays of structs are views', () => {
  const entry = struct({ id: 'int', label: 'char[8]' }, { name: 'entry' });
  const table = struct({ count: 'int', entries: array(entry, 3) }, { name: 'table' });
  const memory = alloc(table, {
    count: 2,
    entries: [
      { id: 1, label: 'one' },
      { id: 2, label: 'zwei' },
    ],
  });
  const v = view(table, memory);
  assert.strictEqual(v.entries[1].id, 2);
  assert.strictEqual(v.entries[1].label, 'zwei');
  v.entries[1].label = 'deux';
  assert.strictEqual(read(entry, v.entries[1]).label, 'deux');
  v.entries[1].label = 'zwei';
  v.entries[2] = { id: 3, label: 'drei' };
  assert.deepStrictEqual(
    read(table, memory).entries.map((e) => e.label),
    ['one', 'zwei', 'drei'],
  );
  write(table, memory, 0, { entries: [undefined, { label: 'two' }] });
  assert.deepStrictEqual(read(table, memory).entries[1], { id: 2, label: 'two' });
  assert.deepStrictEqual(
    [...v.entries].map((e) => e.id),
    [1, 2, 3],
  );
});

test('read copies of a union only the members that follow no address', () => {
  // Only one member holds a value: the double's bytes are no char*.
  const value = union({ number: 'double', text: 'char*', owner: 'Object', bytes: 'uint8_t[8]' }, { name: 'value' });
  const tagged = struct(
    [
      ['tag', 'int'],
      [null, union({ count: 'int64_t', items: pointer(node) })],
    ],
    { name: 'tagged' },
  );
  const memory = alloc(value, { number: 1.5 });
  assert.deepStrictEqual(read(value, memory), { number: 1.5, bytes: [...memory.subarray(0, 8)] });
  const v = view(value, memory);
  v.text = 'now text';
  assert.strictEqual(v.text, 'now text');
  assert.deepStrictEqual(read(tagged, alloc(tagged, { tag: 1, count: 5 })), { tag: 1, count: 5n });
});

test('a flexible array member covers what the memory holds after it', () => {
  const message = struct({ length: 'uint32_t', data: array('uint16_t', 0) }, { name: 'message' });
  const memory = Buffer.alloc(message.size + 6);
  write(message, memory, 0, { length: 3, data: [10, 20, 30] });
  assert.deepStrictEqual([...view(message, memory).data], [10, 20, 30]);
  assert.deepStrictEqual(read(message, memory), { length: 3, data: [10, 20, 30] });
});

test('bitfields, enums, bools and the object slot as fields', () => {
  const color = enumType({ RED: 0, GREEN: 1, BLUE: 2 }, { name: 'color' });
  const flags = struct(
    {
      mode: bits('unsigned int', 3),
      level: bits('int', 4),
      on: bits('bool', 1),
      color,
      ok: 'bool',
      owner: 'Object',
    },
    { name: 'flags' },
  );
  const memory = alloc(flags);
  const v = view(flags, memory);
  v.mode = 5;
  v.level = -3;
  v.on = true;
  v.color = 'BLUE';
  v.ok = true;
  const owner = { name: 'owner' };
  v.owner = owner;
  assert.deepStrictEqual(
    { mode: v.mode, level: v.level, on: v.on, color: v.color, ok: v.ok },
    { mode: 5, level: -3, on: true, color: 2, ok: true },
  );
  assert.strictEqual(memory[0], 5 | (13 << 3) | (1 << 7));
  assert.strictEqual(v.owner, owner);
  assert.strictEqual(read(flags, memory).owner, owner);
  v.owner = null;
  assert.strictEqual(v.owner, undefined);
});

test('read copies into plain objects; write leaves missing fields untouched', () => {
  const memory = alloc(tm, { tm_year: 125, tm_zone: 'UTC', tm_gmtoff: 0 });
  const copy = read(tm, memory);
  assert.strictEqual(Object.getPrototypeOf(copy), Object.prototype);
  assert.deepStrictEqual(copy, {
    tm_sec: 0,
    tm_min: 0,
    tm_hour: 0,
    tm_mday: 0,
    tm_mon: 0,
    tm_year: 125,
    tm_wday: 0,
    tm_yday: 0,
    tm_isdst: 0,
    tm_gmtoff: 0n,
    tm_zone: 'UTC',
  });
  write(tm, memory, 0, { tm_mday: 21, tm_zone: undefined });
  assert.deepStrictEqual(read(tm, memory), { ...copy, tm_mday: 21 });
  copy.tm_mday = 1;
  assert.strictEqual(view(tm, memory).tm_mday, 21);
  write(tm, memory, 0, view(tm, alloc(tm, { tm_zone: 'GMT' })));
  assert.deepStrictEqual(read(tm, memory), { ...copy, tm_mday: 0, tm_year: 0, tm_zone: 'GMT' });
  assert.strictEqual(read('int', memory, tm.offsetof('tm_year')), 0);
  write('int16_t', memory, 0, -2);
  assert.strictEqual(memory.readInt16LE(0), -2);
});

test('alloc gives zeroed memory aligned as the type needs', () => {
  const wide = struct({ x: aligned('int', 64) }, { name: 'wide' });
  for (let i = 0; i < 8; i++) {
    const memory = alloc(wide);
    assert.strictEqual(memory.length, 64);
    assert.strictEqual(bytewell.address(memory) % 64, 0);
    assert.ok(memory.every((byte) => byte === 0));
  }
  assert.strictEqual(alloc('double', 0.25).readDoubleLE(0), 0.25);
});

test('pointer fields: views of the target, null for NULL, Buffers and views stored as addresses', () => {
  const second = alloc(node, { value: 2, name: 'second' });
  const first = alloc(node, { value: 1, name: 'first', next: view(node, second) });
  const v = view(node, first);
  assert.strictEqual(v.next.value, 2);
  assert.strictEqual(v.next.name, 'second');
  assert.strictEqual(v.next.next, null);
  assert.strictEqual(first.readBigUInt64LE(node.offsetof('next')), BigInt(bytewell.address(second)));
  v.next.value = 20;
  assert.strictEqual(view(node, second).value, 20);
  v.next = second;
  assert.strictEqual(v.next.value, 20);
  v.next = null;
  assert.strictEqual(v.next, null);
  assert.deepStrictEqual(read(node, second), { value: 20, name: 'second', next: null });
});

test('void* reads as a pointer-only view that views of other types can be made over', () => {
  const box = struct({ data: 'void*', count: 'int*' });
  const bytes = Buffer.from('abc\0');
  const counts = new Int32Array([7, 8]);
  const v = view(box, alloc(box, { data: bytes, count: counts }));
  assert.deepStrictEqual(Object.keys(v.data), []);
  assert.strictEqual(read('char[4]', v.data), 'abc');
  assert.strictEqual(view('uint8_t[3]', v.data)[1], 0x62);
  assert.ok(v.count instanceof Int32Array);
  assert.strictEqual(v.count[0], 7);
  assert.strictEqual(v.count.length, 1);
  assert.deepStrictEqual([...view(array('int', 2), v.count)], [7, 8]);
  const copy = alloc(box, { data: v.data });
  assert.strictEqual(read('char[4]', view(box, copy).data), 'abc');
});

test("the module's pointer-only Buffer views the memory at its address", () => {
  const memory = alloc(node, { value: 5, name: 'five' });
  const slot = alloc(pointer(node), view(node, memory));
  const bare = bytewell.readPointer(slot, 0);
  assert.strictEqual(bare.length, 1);
  assert.strictEqual(view(node, bare).name, 'five');
  assert.strictEqual(read(node, bare).value, 5);
  assert.throws(() => view(node, Buffer.alloc(1)), {
    name: 'RangeError',
    message: 'view struct node: needs 24 bytes at offset 0, the memory has 1',
  });
});

test('a raw address, as a BigInt or a Number, views the memory there; NULL gives null', () => {
  const memory = alloc(tm, { tm_hour: 13 });
  const at = bytewell.address(memory);
  assert.strictEqual(view(tm, at).tm_hour, 13);
  assert.strictEqual(view(tm, BigInt(at)).tm_hour, 13);
  assert.strictEqual(view('int', at, tm.offsetof('tm_hour'))[0], 13);
  assert.strictEqual(read(tm, BigInt(at)).tm_hour, 13);
  write(tm, at, 0, { tm_hour: 14 });
  assert.strictEqual(memory.readInt32LE(tm.offsetof('tm_hour')), 14);
  assert.strictEqual(view(tm, 0), null);
  assert.strictEqual(view(tm, 0n), null);
  assert.strictEqual(read(tm, 0n), null);
});

test('errors name the operation and the field, with the class that fits', () => {
  const memory = alloc(tm);
  const v = view(tm, memory);
  const color = enumType({ RED: 0 }, { name: 'color' });
  const misc = struct(
    {
      n: 'uint8_t',
      big: 'uint64_t',
      ok: 'bool',
      c: color,
      o: 'Object',
      next: pointer(node),
      f: bits('unsigned int', 3),
      label: 'char[4]',
      values: 'int[2]',
      ratio: 'float',
    },
    { name: 'misc' },
  );
  const m = view(misc, alloc(misc));
  const cases = [
    [() => view(tm, Buffer.alloc(10)), RangeError, 'view struct tm: needs 56 bytes at offset 0, the memory has 10'],
    [() => view(tm, Buffer.alloc(60), 8), RangeError, 'view struct tm: needs 56 bytes at offset 8, the memory has 52'],
    [() => read(tm, new ArrayBuffer(8)), RangeError, 'read struct tm: needs 56 bytes at offset 0, the memory has 8'],
    [
      () => view(tm, 'memory'),
      TypeError,
      'view struct tm: expected a Buffer, an ArrayBuffer, a typed array, a view or an address, got a string',
    ],
    [() => view(tm, memory, -1), RangeError, 'view struct tm: the offset must be a non-negative integer, got -1'],
    [() => view(tm, memory, '8'), TypeError, 'view struct tm: the offset must be a number, got a string'],
    [() => view(tm, -1), RangeError, 'view struct tm: -1 is not an address (an integer from 0 to 2^53)'],
    [
      () => view(tm, 2n ** 64n),
      RangeError,
      'view struct tm: 18446744073709551616n is not an address (an integer from 0 to 2^53)',
    ],
    [() => write(tm, 0, 0, {}), TypeError, 'write struct tm: cannot write at the null address'],
    [
      () => {
        v.tm_zone = 5;
      },
      TypeError,
      'write struct tm.tm_zone: expected a string, Buffer or null',
    ],
    [
      () => write(tm, memory, 0, { tm_zone: {} }),
      TypeError,
      'write struct tm.tm_zone: expected a string, Buffer or null',
    ],
    [
      () => {
        v.tm_sec = 2 ** 31;
      },
      RangeError,
      'write struct tm.tm_sec: 2147483648 is out of range for int (an integer from -2147483648 to 2147483647)',
    ],
    [
      () => {
        v.tm_sec = 1.5;
      },
      RangeError,
      'write struct tm.tm_sec: 1.5 is not an integer for int (an integer from -2147483648 to 2147483647)',
    ],
    [
      () => {
        v.tm_sec = '1';
      },
      TypeError,
      'write struct tm.tm_sec: expected a number for int',
    ],
    [
      () => {
        v.tm_sec = 1n;
      },
      TypeError,
      'write struct tm.tm_sec: expected a number for int',
    ],
    [
      () => write(tm, memory, 0, { tm_sec: 1, nope: 2 }),
      TypeError,
      'write struct tm.nope: struct tm has no such field',
    ],
    [() => write(tm, memory, 0, 5), TypeError, 'write struct tm: expected an object for struct tm'],
    [
      () => alloc(tm, { tm_min: -1.5 }),
      RangeError,
      'alloc struct tm.tm_min: -1.5 is not an integer for int (an integer from -2147483648 to 2147483647)',
    ],
    [
      () => {
        m.n = 256;
      },
      RangeError,
      'write struct misc.n: 256 is out of range for uint8_t (an integer from 0 to 255)',
    ],
    [
      () => {
        m.big = -1n;
      },
      RangeError,
      'write struct misc.big: -1 is out of range for uint64_t (an integer from 0 to 18446744073709551615)',
    ],
    [
      () => {
        m.big = 2 ** 64;
      },
      RangeError,
      'write struct misc.big: 18446744073709552000 is out of range for uint64_t (an integer from 0 to 18446744073709551615)',
    ],
    [
      () => {
        m.big = 'x';
      },
      TypeError,
      'write struct misc.big: expected a BigInt or a number for uint64_t',
    ],
    [
      () => {
        m.ok = 1;
      },
      TypeError,
      'write struct misc.ok: expected a boolean for bool',
    ],
    [
      () => {
        m.c = 'BLUE';
      },
      TypeError,
      'write struct misc.c: "BLUE" is not a constant of enum color',
    ],
    [
      () => {
        m.o = 5;
      },
      TypeError,
      'write struct misc.o: expected an object, a function or null for an object slot',
    ],
    [
      () => {
        m.next = 5;
      },
      TypeError,
      'write struct misc.next: expected a view of struct node, a Buffer or null',
    ],
    [
      () => {
        m.next = v;
      },
      TypeError,
      'write struct misc.next: expected a view of struct node, a Buffer or null, got a view of struct tm',
    ],
    [
      () => {
        m.f = 8;
      },
      RangeError,
      'write struct misc.f: 8 is out of range for a 3-bit unsigned bitfield (0 to 7)',
    ],
    [
      () => {
        m.label = 'hello';
      },
      RangeError,
      'write struct misc.label: 5 bytes of text do not fit in char[4]',
    ],
    [
      () => {
        m.values = [1, 2, 3];
      },
      RangeError,
      'write struct misc.values: 3 elements do not fit in int[2]',
    ],
    [
      () => {
        m.values = 5;
      },
      TypeError,
      'write struct misc.values: expected an array for int[2]',
    ],
    [
      () => {
        m.values = ['a'];
      },
      TypeError,
      'write struct misc.values[0]: expected a number for int',
    ],
    [
      () => {
        m.ratio = null;
      },
      TypeError,
      'write struct misc.ratio: expected a number for float',
    ],
    [() => view('nope', memory), TypeError, "view: unknown type 'nope'"],
  ];
  const before = Buffer.from(memory);
  const codes = new Map([
    [TypeError, 'ERR_BYTEWELL_LAYOUT_TYPE'],
    [RangeError, 'ERR_BYTEWELL_LAYOUT_RANGE'],
  ]);
  for (const [run, name, message] of cases) {
    assert.throws(run, (error) => {
      assert.strictEqual(error.constructor, name, message);
      assert.strictEqual(error.message, message);
      assert.strictEqual(error.code, codes.get(name), message);
      return true;
    });
  }
  assert.deepStrictEqual(memory, before, 'failed writes left the struct as it was');
});

test('a view over memory that was detached since throws instead of dropping writes', () => {
  const point = struct({ x: 'int32_t', y: 'double', ok: 'bool', mode: bits('unsigned int', 3) });
  const source = new ArrayBuffer(24);
  const v = view(point, source);
  v.x = 1;
  structuredClone(source, { transfer: [source] });
  assert.throws(() => {
    v.x = 2;
  }, RangeError);
  assert.throws(() => {
    v.y = 2;
  }, RangeError);
  assert.throws(() => {
    v.ok = true;
  }, RangeError);
  assert.throws(() => v.x, RangeError);
  assert.throws(() => v.ok, RangeError);
  assert.throws(() => v.mode, RangeError);
  assert.throws(() => {
    v.mode = 1;
  }, RangeError);
});

test('only checked identifiers reach generated code', () => {
  // A type object forged past the constructors' checks.
  const forged = Object.create(Object.getPrototypeOf(tm), {
    kind: { value: 'struct' },
    name: { value: 'struct forged' },
    size: { value: 4 },
    align: { value: 4 },
    fields: { value: [{ name: 'a; globalThis.reached = 1; //', type: layout.typeOf('int'), offset: 0 }] },
  });
  assert.throws(() => view(forged, Buffer.alloc(4)), {
    name: 'TypeError',
    message: 'layout: "a; globalThis.reached = 1; //" is not an identifier',
  });
  assert.strictEqual(globalThis.reached, undefined);
});

test('sourcesOf gives the code generated for a type, which runs as printed', () => {
  const point = struct({ x: 'int32_t', y: 'double' }, { name: 'printed' });
  assert.deepStrictEqual(sourcesOf(point), []);
  const memory = alloc(point, { x: 1, y: 2 });
  assert.strictEqual(view(point, memory).y, 2);
  const sources = sourcesOf(point);
  const accessors = sources.find((source) => source.startsWith('// struct printed view accessors\n'));
  assert.match(accessors, /m\.getFloat64\(o, (true|false)\)/);
  // The printed function, given the names it binds, makes working getters.
  const { MEMORY, OFFSET } = require('../../lib/layout/access/memory.js');
  const made = new Function(`return (${accessors});`)()(MEMORY, OFFSET);
  const dv = new DataView(new ArrayBuffer(16));
  dv.setFloat64(8, 7, require('node:os').endianness() === 'LE');
  assert.strictEqual(made[2].call({ [MEMORY]: dv, [OFFSET]: 0 }), 7);
  assert.ok(sources.some((source) => source.startsWith('// struct printed codec\n')));
});

test('a field named __proto__ is a field like any other', () => {
  const odd = struct(
    [
      ['__proto__', 'int'],
      ['constructor', 'int'],
    ],
    { name: 'odd' },
  );
  const memory = alloc(odd, { constructor: 2 });
  write(odd, memory, 0, JSON.parse('{"__proto__": 1}'));
  const copy = read(odd, memory);
  assert.strictEqual(Object.getPrototypeOf(copy), Object.prototype);
  assert.deepStrictEqual(Object.entries(copy).sort(), [
    ['__proto__', 1],
    ['constructor', 2],
  ]);
  // biome-ignore lint/suspicious/noProto: a field of that name, read through the view
  assert.strictEqual(view(odd, memory).__proto__, 1);
});

// ------------------------------------------------------------ keep-alive

async function collect(rounds = 10) {
  for (let i = 0; i < rounds; i++) {
    await turn();
    global.gc();
  }
}

test("a pointer field keeps its target alive while the struct's memory lives, and only its current one", async () => {
  const memory = alloc(node);
  const v = view(node, memory);
  let target = alloc(node, { value: 7 });
  const first = new WeakRef(target);
  v.next = view(node, target);
  target = null;
  await collect();
  assert.ok(first.deref(), 'the target outlives every other reference');
  assert.strictEqual(v.next.value, 7);
  v.next = alloc(node, { value: 8 });
  await gcUntil(() => first.deref() === undefined, { message: 'the previous target is released' });
  assert.strictEqual(v.next.value, 8);
});

test("a char* field keeps its copy of the string; the struct's memory going releases it", async () => {
  // Long enough for a Buffer of its own, outside the allocation pool.
  const text = 'kept'.repeat(2000);
  let memory = alloc(node, { name: text });
  const copy = new WeakRef(keptAt(memory, node.offsetof('name')).buffer);
  assert.strictEqual(address(copy.deref()), Number(memory.readBigUInt64LE(node.offsetof('name'))));
  await collect();
  assert.strictEqual(view(node, memory).name, text);
  assert.ok(copy.deref());
  memory = null;
  await gcUntil(() => copy.deref() === undefined, { message: 'the copy goes with the struct' });
});

test('a rewritten pointer field under GC churn keeps memory flat', async () => {
  // Rounds of 20,000 rewrites with fresh 1 KiB strings and Buffers: kept
  // as _writePointer(..., true) keeps them, the rounds would add 40 MiB
  // each. The string is read back every time, so a target freed too early
  // shows as wrong text or a crash of the child.
  const source = `
    const layout = require(process.env.BYTEWELL_ROOT + '/lib/layout/index.js');
    const { gcUntil, turn } = require(process.env.BYTEWELL_ROOT + '/test/support/gc.js');
    const entry = layout.struct({ name: 'char*', data: 'void*' });
    const memory = layout.alloc(entry);
    const v = layout.view(entry, memory);
    async function settle() {
      for (let i = 0; i < 6; i++) { await turn(); global.gc(); }
    }
    (async () => {
      const figures = [];
      for (let round = 0; round < 8; round++) {
        for (let i = 0; i < 20000; i++) {
          const text = String(round * 20000 + i).padStart(1024, '.');
          v.name = text;
          v.data = Buffer.alloc(1024, i);
          if (v.name !== text) throw new Error('lost the string at ' + i);
        }
        await settle();
        figures.push(process.memoryUsage().arrayBuffers);
      }
      console.log(JSON.stringify(figures));
    })().catch((error) => { console.error(error); process.exit(1); });
  `;
  const result = await runNode({ source, flags: ['--expose-gc'] });
  assertCleanExit(result, 'the churn program');
  const figures = JSON.parse(result.stdout);
  const MIB = 1 << 20;
  const growth = figures[figures.length - 1] - figures[1];
  assert.ok(
    growth < 8 * MIB,
    `ArrayBuffer memory grew by ${(growth / MIB).toFixed(1)} MiB over the rounds: ${figures.map((f) => (f / MIB).toFixed(1)).join(', ')}`,
  );
});

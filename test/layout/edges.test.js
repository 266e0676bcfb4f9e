'use strict';
// The layout API at the edges of memory: addresses and Buffers of views
// for C, fromAddress, enum names, read's options, NULL-terminated arrays,
// counted arrays, dumps; over Buffers, alloc, pointer fields, arrays and
// nested members, with every misuse a TypeError or RangeError that names
// the operation and the field.
const test = require('node:test');
const assert = require('node:assert');
const bytewell = require('../..');
const layout = require('../../lib/layout/index.js');

const {
  cdef,
  struct,
  union,
  array,
  pointer,
  bits,
  enumType,
  counted,
  view,
  read,
  write,
  alloc,
  addressOf,
  bufferOf,
  fromAddress,
  terminated,
  dump,
} = layout;

const POINTER_ONLY = Symbol.for('nodejs.bytewell.pointer_only');

const point = struct({ x: 'int32_t', y: 'int32_t' }, { name: 'point' });
const shape = struct(
  [
    ['id', 'uint16_t'],
    ['name', 'char[6]'],
    [null, union({ radius: 'double', side: 'float' })],
    ['origin', point],
    ['corners', array(point, 2)],
    ['next', pointer(() => shape)],
    ['data', 'void*'],
  ],
  { name: 'shape' },
);

test('addressOf and bufferOf: the address and the bytes of a view and of its members', () => {
  const memory = alloc(shape, { id: 7, name: 'disc', radius: 1.5, origin: { x: 1, y: 2 } });
  const base = bytewell.address(memory);
  const s = view(shape, memory);
  const cases = [
    [undefined, 0, shape.size],
    ['name', 2, 6],
    ['radius', 8, 8],
    ['origin', 16, 8],
    ['origin.y', 20, 4],
    ['corners', 24, 16],
    ['corners[1]', 32, 8],
    ['corners[1].y', 36, 4],
    ['next', 40, 8],
  ];
  for (const [path, offset, size] of cases) {
    assert.strictEqual(addressOf(s, path), base + offset, String(path));
    const bytes = bufferOf(s, path);
    assert.strictEqual(bytes.length, size, String(path));
    assert.strictEqual(bytewell.address(bytes), base + offset, String(path));
    assert.strictEqual(bytes.buffer, memory.buffer, 'no copy');
  }
  assert.strictEqual(bufferOf(s), memory, 'the whole of a Buffer is that Buffer');
  assert.strictEqual(bufferOf(s, 'name').toString('latin1', 0, 4), 'disc');
  // Nested views, array views and typed arrays have their own.
  assert.strictEqual(addressOf(s.origin), base + 16);
  assert.strictEqual(addressOf(s.corners), base + 24);
  assert.strictEqual(addressOf(s.corners[1]), base + 32);
  assert.strictEqual(addressOf(s.corners, '[1].x'), base + 32);
  const numbers = view(struct({ n: 'int', v: 'double[3]' }), alloc(struct({ n: 'int', v: 'double[3]' })));
  assert.ok(numbers.v instanceof Float64Array);
  assert.strictEqual(addressOf(numbers.v), addressOf(numbers, 'v'));
  assert.strictEqual(bufferOf(numbers.v).length, 24);
  // Views at an offset into a larger Buffer.
  const big = Buffer.alloc(200);
  const inner = view(point, big, 104);
  assert.strictEqual(addressOf(inner), bytewell.address(big) + 104);
  assert.deepStrictEqual([bufferOf(inner).byteOffset - big.byteOffset, bufferOf(inner).length], [104, 8]);
});

test('addressOf and bufferOf through pointer fields and raw addresses', () => {
  const last = alloc(shape, { id: 2 });
  const first = alloc(shape, { id: 1, next: view(shape, last), data: Buffer.from('payload') });
  const s = view(shape, first);
  assert.strictEqual(addressOf(s.next), bytewell.address(last));
  assert.strictEqual(bufferOf(s.next).length, shape.size);
  assert.strictEqual(bytewell.address(bufferOf(s.next)), bytewell.address(last));
  // A void* field: a pointer-only Buffer at its address.
  const data = bufferOf(s.data);
  assert.strictEqual(data[POINTER_ONLY], true);
  assert.strictEqual(addressOf(s.data), bytewell.address(data));
  assert.strictEqual(String.fromCharCode(data[0]), 'p');
  // A view at a BigInt address, and back.
  const at = BigInt(bytewell.address(last));
  const again = view(shape, at);
  assert.strictEqual(addressOf(again), Number(at));
  assert.strictEqual(again.id, 2);
  // A view made over a view's Buffer is the same memory.
  assert.strictEqual(view(shape, bufferOf(again)).id, 2);
});

test('fromAddress: a Buffer at a BigInt or Number address', () => {
  const memory = Buffer.from('bytes at an address\0');
  const at = bytewell.address(memory);
  const exact = fromAddress(BigInt(at), 5);
  assert.strictEqual(exact.toString(), 'bytes');
  assert.strictEqual(bytewell.address(exact), at);
  exact[0] = 0x42;
  assert.strictEqual(memory[0], 0x42, 'the same memory');
  assert.strictEqual(fromAddress(at, 5).toString(), 'Bytes');
  const bare = fromAddress(at + 6);
  assert.strictEqual(bare[POINTER_ONLY], true);
  assert.strictEqual(bytewell.readCString(bare), 'at an address');
  assert.strictEqual(fromAddress(0), bytewell.NULL);
  assert.strictEqual(fromAddress(0n, 0), bytewell.NULL);
  // The module object itself keeps its contract.
  assert.throws(() => bytewell.readCString(bytewell.NULL, BigInt(at)), TypeError);
});

test('misuses of addressOf, bufferOf and fromAddress name the operation and the field', () => {
  const s = view(shape, alloc(shape));
  const flags = struct({ a: bits('unsigned int', 3) }, { name: 'flags' });
  const cases = [
    [() => addressOf({}), TypeError, 'addressOf: expected a view or a typed array, got an object'],
    [() => addressOf(Buffer.alloc(4)), TypeError, 'addressOf: expected a view or a typed array, got a Buffer'],
    [() => addressOf(12), TypeError, 'addressOf: expected a view or a typed array, got 12'],
    [() => bufferOf(null), TypeError, 'bufferOf: expected a view or a typed array, got null'],
    [() => addressOf(s, 'nope'), TypeError, 'addressOf struct shape.nope: no such field'],
    [() => addressOf(s, 'corners[2]'), TypeError, 'addressOf struct shape.corners[2]: no such field'],
    [() => addressOf(s, 'origin.z'), TypeError, 'addressOf struct shape.origin.z: no such field'],
    [() => bufferOf(s, 7), TypeError, 'bufferOf struct shape: expected a field path string'],
    [
      () => addressOf(view(flags, alloc(flags)), 'a'),
      TypeError,
      'addressOf struct flags.a: a bitfield has no address of its own',
    ],
    [() => addressOf(new Int32Array(2), 'x'), TypeError, 'addressOf: a typed array has no fields'],
    [() => fromAddress('0x10'), TypeError, 'fromAddress: expected a BigInt or a Number address, got a string'],
    [() => fromAddress(-1n), RangeError, 'fromAddress: -1n is not an address (an integer from 0 to 2^53)'],
    [
      () => fromAddress(2n ** 60n),
      RangeError,
      'fromAddress: 1152921504606846976n is not an address (an integer from 0 to 2^53)',
    ],
    [() => fromAddress(1.5), RangeError, 'fromAddress: 1.5 is not an address (an integer from 0 to 2^53)'],
    [() => fromAddress(4096, -1), RangeError, 'fromAddress: the length must be a non-negative integer, got -1'],
    [() => fromAddress(4096, 2n), TypeError, 'fromAddress: the length must be a number, got 2n'],
    [() => fromAddress(0, 8), RangeError, 'fromAddress: 8 bytes at the null address'],
  ];
  for (const [fn, type, message] of cases) assert.throws(fn, { name: type.name, message });
});

test("nameOf gives an enum constant's name", () => {
  const { 'enum kind': kind } = cdef('enum kind { K_NONE, K_INT = 4, K_FOUR = 4, K_NEG = -2 };');
  assert.strictEqual(kind.nameOf(4), 'K_INT', 'the first of two');
  assert.strictEqual(kind.nameOf(-2), 'K_NEG');
  assert.strictEqual(kind.nameOf(0), 'K_NONE');
  assert.strictEqual(kind.nameOf(3), undefined);
  assert.strictEqual(kind.nameOf('K_INT'), undefined);
  const wide = enumType({ BIG: 2 ** 40 }, { name: 'wide', base: 'uint64_t' });
  assert.strictEqual(wide.nameOf(2n ** 40n), 'BIG');
  assert.throws(() => layout.typeOf('int').nameOf(1), { name: 'TypeError', message: 'nameOf int: not an enum type' });
});

test('read options: how 64-bit integers and enums come out', () => {
  const color = enumType({ RED: 1, GREEN: 2 }, { name: 'color' });
  const record = struct(
    {
      small: 'int64_t',
      big: 'uint64_t',
      negative: 'int64_t',
      limit: 'int64_t',
      size: 'size_t',
      color,
      other: color,
      serials: 'uint64_t[2]',
      flags: bits('uint64_t', 60),
      inner: struct({ n: 'int64_t' }),
      name: 'char[4]',
    },
    { name: 'record' },
  );
  const memory = alloc(record, {
    small: 42,
    big: 2n ** 64n - 1n,
    negative: -(2n ** 53n),
    limit: 2n ** 53n + 1n,
    size: 7,
    color: 'GREEN',
    other: 9,
    serials: [1, 2n ** 60n],
    flags: 2n ** 59n,
    inner: { n: -3 },
    name: 'abc',
  });
  assert.deepStrictEqual(read(record, memory, 0, { int64: 'auto' }), {
    small: 42,
    big: '18446744073709551615',
    negative: -9007199254740992,
    limit: '9007199254740993',
    size: 7,
    color: 2,
    other: 9,
    serials: [1, '1152921504606846976'],
    flags: '576460752303423488',
    inner: { n: -3 },
    name: 'abc',
  });
  assert.deepStrictEqual(read(record, memory, 0, { int64: 'string', enums: 'names' }), {
    small: '42',
    big: '18446744073709551615',
    negative: '-9007199254740992',
    limit: '9007199254740993',
    size: '7',
    color: 'GREEN',
    other: 9,
    serials: ['1', '1152921504606846976'],
    flags: '576460752303423488',
    inner: { n: '-3' },
    name: 'abc',
  });
  assert.deepStrictEqual(read(record, memory, 0, {}), read(record, memory));
  assert.strictEqual(read(record, memory).small, 42n, 'BigInt stays the default');
  const exact = struct({ a: 'int64_t', b: 'uint64_t' }, { name: 'exact' });
  assert.deepStrictEqual(read(exact, alloc(exact, { a: -(2 ** 53), b: 2 ** 53 }), 0, { int64: 'number' }), {
    a: -(2 ** 53),
    b: 2 ** 53,
  });
  assert.strictEqual(read('uint64_t', alloc('uint64_t', 5n), 0, { int64: 'number' }), 5);
  assert.strictEqual(read(color, alloc(color, 1), 0, { enums: 'names' }), 'RED');
  const cases = [
    [
      () => read(record, memory, 0, { int64: 'number' }),
      RangeError,
      'read struct record.big: 18446744073709551615 is beyond what a Number holds exactly',
    ],
    [
      () => read(record, memory, 0, { int64: 'double' }),
      TypeError,
      "read struct record: int64 must be 'bigint', 'number', 'string' or 'auto'",
    ],
    [
      () => read(record, memory, 0, { enums: 'symbols' }),
      TypeError,
      "read struct record: enums must be 'numbers' or 'names'",
    ],
    [() => read(record, memory, 0, 'auto'), TypeError, 'read struct record: options must be an object'],
  ];
  for (const [fn, type, message] of cases) assert.throws(fn, { name: type.name, message });
});

test('terminated: the elements up to the first all-zero one', () => {
  const argv = alloc(array('char*', 5), ['ls', '-l', 'déjà vu', null, 'after']);
  assert.deepStrictEqual(terminated('char*', argv), ['ls', '-l', 'déjà vu']);
  assert.deepStrictEqual(terminated('char*', argv, 8), ['-l', 'déjà vu']);
  assert.deepStrictEqual(terminated('char*', argv, 0, { max: 2 }), ['ls', '-l']);
  assert.deepStrictEqual(terminated('char*', argv, 24), []);
  // At an address, and through a char** field: as in C, no bound but the NULL.
  assert.deepStrictEqual(terminated('char*', BigInt(bytewell.address(argv))), ['ls', '-l', 'déjà vu']);
  const args = struct({ argc: 'int', argv: pointer('char*') }, { name: 'args' });
  const a = view(args, alloc(args, { argc: 3, argv: view(array('char*', 5), argv) }));
  assert.deepStrictEqual(terminated('char*', a.argv), ['ls', '-l', 'déjà vu']);
  assert.strictEqual(terminated('char*', 0), null);
  // Pointers to structs give views; numbers give numbers; structs give views.
  const items = [alloc(point, { x: 1, y: 2 }), alloc(point, { x: 3, y: 4 })];
  const list = alloc(array(pointer(point), 3), [view(point, items[0]), view(point, items[1]), null]);
  assert.deepStrictEqual(
    terminated(pointer(point), list).map((p) => [p.x, p.y]),
    [
      [1, 2],
      [3, 4],
    ],
  );
  assert.deepStrictEqual(terminated('uint16_t', Buffer.from([1, 0, 0, 1, 0, 0, 5, 0])), [1, 256]);
  const points = alloc(array(point, 4), [{ x: 1 }, { y: 2 }, {}, { x: 9 }]);
  assert.deepStrictEqual(
    terminated(point, points).map((p) => read(point, p)),
    [
      { x: 1, y: 0 },
      { x: 0, y: 2 },
    ],
  );
  // A JavaScript memory bounds the search.
  const cases = [
    [
      () => terminated('char*', alloc(array('char*', 2), ['a', 'b'])),
      RangeError,
      'terminated char*: no all-zero element in the 16 bytes at offset 0',
    ],
    [
      () => terminated('int', new Int32Array([1, 2, 3]).buffer, 4),
      RangeError,
      'terminated int: no all-zero element in the 8 bytes at offset 4',
    ],
    [
      () => terminated('char*', Buffer.alloc(4)),
      RangeError,
      'terminated char*: needs 8 bytes at offset 0, the memory has 4',
    ],
    [
      () => terminated('char*', argv, 0, { max: -1 }),
      RangeError,
      'terminated char*: max must be an integer of 0 or more, got -1',
    ],
    [() => terminated('char*', argv, 0, null), TypeError, 'terminated char*: options must be an object'],
    [() => terminated('void', argv), TypeError, 'terminated void: an element of size 0 has no end'],
    [
      () => terminated('char*', 'argv'),
      TypeError,
      'terminated char*: expected a Buffer, an ArrayBuffer, a typed array, a view or an address, got a string',
    ],
  ];
  for (const [fn, type, message] of cases) assert.throws(fn, { name: type.name, message });
  // A bound shorter than the memory needs no terminator.
  assert.deepStrictEqual(terminated('char*', alloc(array('char*', 2), ['a', 'b']), 0, { max: 2 }), ['a', 'b']);
});

test('counted names an integer member of the same struct, or is a TypeError', () => {
  const message = struct({ len: 'uint32_t', kind: 'uint8_t', body: counted('uint8_t', 'len') }, { name: 'message' });
  assert.strictEqual(message.size, 8);
  assert.strictEqual(message.fields[2].type.countedBy, 'len');
  assert.strictEqual(message.fields[2].type.name, 'uint8_t[len]');
  assert.deepStrictEqual(message.fields[2].count, { offset: 0, type: layout.typeOf('uint32_t') });
  const cases = [
    [
      () => struct({ n: 'int', v: counted('int', 'size') }, { name: 'a' }),
      "struct a.v: counted by 'size', which struct a does not have",
    ],
    [
      () => struct({ n: 'double', v: counted('int', 'n') }, { name: 'b' }),
      "struct b.v: counted by 'n', which is double, not an integer field",
    ],
    [
      () => struct({ n: 'char*', v: counted('int', 'n') }, { name: 'c' }),
      "struct c.v: counted by 'n', which is char*, not an integer field",
    ],
    [
      () => struct({ n: bits('int', 4), v: counted('int', 'n') }, { name: 'd' }),
      "struct d.v: counted by 'n', which is a bitfield, not an integer field",
    ],
    [
      () => struct({ v: counted('int', 'n'), n: 'int' }, { name: 'e' }),
      'struct e.v: a flexible array must be the last field',
    ],
    [() => counted('int', 'not a name'), TypeError],
  ];
  for (const [fn, text] of cases) {
    if (typeof text === 'string') assert.throws(fn, { name: 'TypeError', message: text });
    else assert.throws(fn, text);
  }
});

test('dump shows every field, padding hole and bitfield bit', () => {
  const { 'struct entry': entry } = cdef(`
    enum state { IDLE, BUSY = 3 };
    struct entry {
      char tag;
      int count;
      unsigned int ready : 1, level : 3;
      enum state state;
      char name[6];
      const char *label;
      short pair[2];
      struct { unsigned char r, g; } color;
      long total;
    };`);
  const memory = alloc(entry, {
    tag: 65,
    count: -2,
    ready: 1,
    level: 5,
    state: 'BUSY',
    name: 'ab',
    pair: [1, -1],
    color: { r: 255, g: 16 },
    total: 2n ** 40n,
  });
  memory[1] = 0xaa; // a padding byte, shown as it is
  const text = dump(entry, memory).split('\n');
  assert.strictEqual(text[0], `struct entry at 0x${bytewell.hexAddress(memory)}, ${entry.size} bytes`);
  assert.deepStrictEqual(text.slice(1), [
    'offset  size  field      bytes                    value',
    '     0     1  tag        41                       65',
    '     1     3  (padding)  aa 00 00',
    '     4     4  count      fe ff ff ff              -2',
    '   8.0    :1  ready      0b .......1              1',
    '   8.1    :3  level      0b ....101.              5',
    '     9     3  (padding)  00 00 00',
    '    12     4  state      03 00 00 00              3 (BUSY)',
    '    16     6  name       61 62 00 00 00 00        "ab"',
    '    22     2  (padding)  00 00',
    '    24     8  label      00 00 00 00 00 00 00 00  NULL',
    '    32     4  pair       01 00 ff ff              [1, -1]',
    '    36     2  color                               (struct <anonymous>)',
    '    36     1  color.r    ff                       255',
    '    37     1  color.g    10                       16',
    '    38     2  (padding)  00 00',
    '    40     8  total      00 00 00 00 00 01 00 00  1099511627776n',
  ]);
  assert.match(
    dump('double', Buffer.alloc(8)),
    /^double at 0x[0-9A-F]+, 8 bytes\n.*\n {5}0 {5}8 {2}\(value\) {2}00 00 00 00 00 00 00 00 {2}0$/,
  );
  assert.throws(() => dump(entry, 0n), {
    name: 'TypeError',
    message: 'dump struct entry: cannot dump the null address',
  });
  assert.throws(() => dump(entry, Buffer.alloc(4)), {
    name: 'RangeError',
    message: `dump struct entry: needs ${entry.size} bytes at offset 0, the memory has 4`,
  });
});

test('write through a view keeps what addressOf and bufferOf gave', () => {
  const memory = alloc(point);
  const p = view(point, memory);
  const bytes = bufferOf(p);
  write(point, bytes, 0, { x: 5, y: 6 });
  assert.deepStrictEqual([p.x, p.y], [5, 6]);
  assert.strictEqual(read(point, fromAddress(addressOf(p), point.size)).y, 6);
});

// ------------------------------------------------------------ views

test('a char[n] member reads as its text in a view and takes a string; byte arrays stay typed arrays', () => {
  const user = struct(
    {
      name: 'char[8]',
      initials: 'signed char[2]',
      raw: 'unsigned char[2]',
      bytes: 'uint8_t[4]',
      names: 'char[2][4]',
    },
    { name: 'user' },
  );
  const memories = {
    Buffer: alloc(user),
    ArrayBuffer: new ArrayBuffer(user.size),
    SharedArrayBuffer: new SharedArrayBuffer(user.size),
    address: BigInt(bytewell.address(alloc(user))),
  };
  const keep = [];
  for (const [kind, memory] of Object.entries(memories)) {
    if (kind === 'address') keep.push(memory);
    const u = view(user, kind === 'address' ? fromAddress(memory, user.size) : memory);
    assert.strictEqual(u.name, '', kind);
    u.name = 'déjà';
    assert.strictEqual(u.name, 'déjà', kind);
    assert.deepStrictEqual([...bufferOf(u, 'name')], [...Buffer.from('déjà'), 0, 0], kind);
    u.name = 'ab';
    assert.strictEqual(u.name, 'ab', 'the rest zero-filled');
    assert.ok(u.initials instanceof Int8Array && u.raw instanceof Uint8Array && u.bytes instanceof Uint8Array, kind);
    u.names[1] = 'xyz';
    assert.deepStrictEqual([...u.names], ['', 'xyz'], kind);
    assert.deepStrictEqual(read(user, u).names, ['', 'xyz'], kind);
    assert.throws(
      () => {
        u.name = 'too long a name';
      },
      { name: 'RangeError', message: 'write struct user.name: 15 bytes of text do not fit in char[8]' },
    );
  }
});

test('toJSON gives what read gives with int64 auto, through pointer fields too', () => {
  const color = enumType({ RED: 1 }, { name: 'color_j' });
  const item = struct(
    {
      id: 'uint64_t',
      big: 'int64_t',
      label: 'char[6]',
      color,
      where: point,
      next: pointer(() => item),
      tag: 'char*',
    },
    { name: 'item' },
  );
  const last = alloc(item, { id: 2, label: 'last' });
  const first = alloc(item, {
    id: 1,
    big: -(2n ** 60n),
    label: 'first',
    color: 'RED',
    where: { x: 3 },
    next: view(item, last),
    tag: 'T',
  });
  const json = JSON.parse(JSON.stringify(view(item, first)));
  assert.deepStrictEqual(json, {
    id: 1,
    big: '-1152921504606846976',
    label: 'first',
    color: 1,
    where: { x: 3, y: 0 },
    next: { id: 2, big: 0, label: 'last', color: 0, where: { x: 0, y: 0 }, next: null, tag: null },
    tag: 'T',
  });
  assert.deepStrictEqual(view(item, first).toJSON().where, { x: 3, y: 0 });
  const many = view(array(point, 2), alloc(array(point, 2), [{ x: 1 }, { y: 2 }]));
  assert.strictEqual(JSON.stringify(many), '[{"x":1,"y":0},{"x":0,"y":2}]');
  // A field named toJSON stays a field.
  const odd = struct({ toJSON: 'int' }, { name: 'odd' });
  const o = view(odd, alloc(odd, { toJSON: 4 }));
  assert.strictEqual(o.toJSON, 4);
});

test('counted arrays: the length is the count member, read at each access', () => {
  const message = struct({ len: 'uint32_t', kind: 'uint8_t', body: counted('uint16_t', 'len') }, { name: 'message' });
  const memory = alloc(message, { len: 3, body: [10, 20, 30] });
  assert.strictEqual(memory.length, 12, 'alloc makes room for the elements given');
  const m = view(message, memory);
  assert.deepStrictEqual([...m.body], [10, 20, 30]);
  assert.deepStrictEqual(read(message, memory), { len: 3, kind: 0, body: [10, 20, 30] });
  m.len = 2;
  assert.deepStrictEqual([...m.body], [10, 20]);
  assert.deepStrictEqual(read(message, memory).body, [10, 20]);
  m.body = [7];
  assert.deepStrictEqual([...memory.subarray(6, 12)], [7, 0, 20, 0, 30, 0]);
  write(message, memory, 0, { len: 3, body: [1, 2, 3] });
  assert.deepStrictEqual([...m.body], [1, 2, 3]);
  assert.strictEqual(bufferOf(m, 'body').length, 6);
  // In more memory than it needs, the member is still its count's bytes.
  const roomy = Buffer.alloc(64);
  memory.copy(roomy);
  assert.strictEqual(bufferOf(view(message, roomy), 'body').length, 6);
  assert.strictEqual(addressOf(view(message, roomy), 'body'), bytewell.address(roomy) + 6);
  assert.match(dump(message, memory), /\n {5}6 {5}6 {2}body {7}01 00 02 00 03 00 {2}\[1, 2, 3\]$/);
  // Arrays of structs, counted by a 64-bit member, in a list C could walk.
  const table = struct({ count: 'size_t', rows: counted(point, 'count') }, { name: 'table' });
  const t = view(
    table,
    alloc(table, {
      count: 2,
      rows: [
        { x: 1, y: 2 },
        { x: 3, y: 4 },
      ],
    }),
  );
  assert.deepStrictEqual(
    [...t.rows].map((p) => [p.x, p.y]),
    [
      [1, 2],
      [3, 4],
    ],
  );
  // Reached through an address, the member is cast to its count, as in C.
  const far = view(message, BigInt(bytewell.address(memory)));
  assert.deepStrictEqual([...far.body], [1, 2, 3]);
  // In JavaScript's memory, a count beyond the end is a RangeError.
  m.len = 1000;
  const cases = [
    [() => m.body, 'view struct message.body: len is 1000, for 2000 bytes at offset 6; the memory has 6'],
    [
      () => read(message, memory),
      'read struct message.body: len is 1000, for 2000 bytes at offset 6; the memory has 6',
    ],
    [
      () => {
        m.body = [1];
      },
      'write struct message.body: len is 1000, for 2000 bytes at offset 6; the memory has 6',
    ],
    [
      () => bufferOf(m, 'body'),
      'bufferOf struct message.body: len is 1000, for 2000 bytes at offset 6; the memory has 6',
    ],
  ];
  for (const [fn, text] of cases) assert.throws(fn, { name: 'RangeError', message: text });
  m.len = 1;
  assert.throws(
    () => {
      m.body = [1, 2];
    },
    { name: 'RangeError', message: 'write struct message.body: 2 elements do not fit in uint16_t[len]' },
  );
});

test('a pointer field takes a BigInt address; a Number stays a mistake there', () => {
  const target = alloc(point, { x: 8, y: 9 });
  const holder = struct({ p: pointer(point), s: 'char*', v: 'void*' }, { name: 'holder' });
  const h = view(holder, alloc(holder));
  const text = Buffer.from('at an address\0');
  h.p = BigInt(bytewell.address(target));
  h.s = BigInt(bytewell.address(text));
  h.v = BigInt(bytewell.address(text));
  assert.strictEqual(h.p.y, 9);
  assert.strictEqual(h.s, 'at an address');
  assert.strictEqual(addressOf(h.v), bytewell.address(text));
  write(holder, bufferOf(h), 0, { p: 0n, s: 0n });
  assert.deepStrictEqual([h.p, h.s], [null, null]);
  assert.throws(
    () => {
      h.p = -1n;
    },
    { name: 'RangeError', message: 'write struct holder.p: -1n is not an address (an integer from 0 to 2^53)' },
  );
  assert.throws(
    () => {
      h.p = 5;
    },
    { name: 'TypeError', message: 'write struct holder.p: expected a view of struct point, a Buffer or null' },
  );
});

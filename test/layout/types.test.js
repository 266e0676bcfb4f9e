'use strict';
// The layout layer's types: primitives from the module's tables, C type
// names, the constructors, offsetof and String(type), and bitfield access.
// Layouts themselves are proven against the C compiler in
// oracle.test.js.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const bytewell = require('../../index.js');
const {
  struct,
  union,
  array,
  pointer,
  bits,
  aligned,
  enumType,
  typeOf,
  isType,
} = require('../../lib/layout/model/types.js');
const { readBits, writeBits } = require('../../lib/layout/access/bitfield.js');
const { runNode, assertCleanExit } = require('../support/child.js');

const { sizeof, alignof } = bytewell;
const linuxArm = process.platform === 'linux' && process.arch === 'arm64';

test('primitives take their size and alignment from the module tables', () => {
  const rows = [
    // name, table key, kind, signed
    ['char', 'char', 'int', !linuxArm],
    ['signed char', 'char', 'int', true],
    ['unsigned char', 'uchar', 'int', false],
    ['short', 'short', 'int', true],
    ['short int', 'short', 'int', true],
    ['signed short', 'short', 'int', true],
    ['unsigned short', 'ushort', 'int', false],
    ['int', 'int', 'int', true],
    ['signed', 'int', 'int', true],
    ['unsigned', 'uint', 'int', false],
    ['unsigned int', 'uint', 'int', false],
    ['long', 'long', 'int', true],
    ['long int', 'long', 'int', true],
    ['unsigned long', 'ulong', 'int', false],
    ['long unsigned int', 'ulong', 'int', false],
    ['long long', 'longlong', 'int', true],
    ['long long int', 'longlong', 'int', true],
    ['unsigned long long', 'ulonglong', 'int', false],
    ['bool', 'bool', 'bool'],
    ['_Bool', 'bool', 'bool'],
    ['float', 'float', 'float'],
    ['double', 'double', 'float'],
    ['size_t', 'size_t', 'int', false],
    ['ssize_t', 'size_t', 'int', true],
    ['ptrdiff_t', 'size_t', 'int', true],
    ['intptr_t', 'pointer', 'int', true],
    ['uintptr_t', 'pointer', 'int', false],
    ['int8_t', 'int8', 'int', true],
    ['uint8_t', 'uint8', 'int', false],
    ['int16_t', 'int16', 'int', true],
    ['uint16_t', 'uint16', 'int', false],
    ['int32_t', 'int32', 'int', true],
    ['uint32_t', 'uint32', 'int', false],
    ['int64_t', 'int64', 'int', true],
    ['uint64_t', 'uint64', 'int', false],
    ['int32', 'int32', 'int', true],
    ['uint64', 'uint64', 'int', false],
    ['Object', 'Object', 'object'],
  ];
  for (const [name, key, kind, signed] of rows) {
    const type = typeOf(name);
    assert.strictEqual(type.kind, kind, name);
    assert.strictEqual(type.size, sizeof[key], name);
    assert.strictEqual(type.align, alignof[key], name);
    if (signed !== undefined) assert.strictEqual(type.signed, signed, name);
    if (kind === 'int' || kind === 'float') assert.strictEqual(type.endian, 'native', name);
  }
  // wchar_t: a UTF-16 unit on Windows, a 32-bit code point elsewhere.
  assert.strictEqual(typeOf('wchar_t').size, process.platform === 'win32' ? 2 : 4);
  const voidType = typeOf('void');
  assert.deepStrictEqual([voidType.kind, voidType.size, voidType.align], ['void', 0, 1]);
});

test('endian-fixed forms have the width in their name and a fixed byte order', () => {
  for (const bits of [16, 32, 64]) {
    for (const endian of ['le', 'be']) {
      for (const [prefix, signed] of [
        ['int', true],
        ['uint', false],
      ]) {
        const type = typeOf(`${prefix}${bits}${endian}`);
        assert.deepStrictEqual([type.kind, type.size, type.signed, type.endian], ['int', bits / 8, signed, endian]);
      }
    }
  }
  for (const [name, size, endian] of [
    ['float32le', 4, 'le'],
    ['float32be', 4, 'be'],
    ['float64le', 8, 'le'],
    ['float64be', 8, 'be'],
  ]) {
    const type = typeOf(name);
    assert.deepStrictEqual([type.kind, type.size, type.endian], ['float', size, endian]);
  }
});

test('a table with a 4-byte long (as on Windows) gives 4-byte longs', async () => {
  const result = await runNode({
    source: `
      const bytewell = require(${JSON.stringify(path.join(__dirname, '..', '..', 'index.js'))});
      bytewell.sizeof.long = bytewell.alignof.long = bytewell.sizeof.ulong = bytewell.alignof.ulong = 4;
      const { struct, typeOf } = require(${JSON.stringify(path.join(__dirname, '..', '..', 'lib', 'layout', 'model', 'types.js'))});
      const s = struct({ c: 'char', l: 'long', u: 'unsigned long', p: 'void*' });
      console.log(JSON.stringify([typeOf('long int').size, s.offsetof('u'), s.offsetof('p'), s.size]));
    `,
  });
  assertCleanExit(result, 'child');
  assert.deepStrictEqual(JSON.parse(result.stdout), [4, 8, 16, 24]);
});

test('typeOf reads C type names', () => {
  assert.strictEqual(typeOf('long unsigned int'), typeOf('unsigned long'));
  assert.strictEqual(typeOf('  short   int '), typeOf('short'));
  const int = typeOf('int');
  assert.strictEqual(typeOf(int), int);
  for (const [name, kind, typeName, size] of [
    ['char*', 'string', 'char*', sizeof.pointer],
    ['const char *', 'string', 'char*', sizeof.pointer],
    ['unsigned char*', 'pointer', 'unsigned char*', sizeof.pointer],
    ['void*', 'pointer', 'void*', sizeof.pointer],
    ['char**', 'pointer', 'char**', sizeof.pointer],
    ['double *', 'pointer', 'double*', sizeof.pointer],
    ['int[4]', 'array', 'int[4]', 16],
    ['int[2][3]', 'array', 'int[2][3]', 24],
    ['char*[2]', 'array', 'char*[2]', 2 * sizeof.pointer],
  ]) {
    const type = typeOf(name);
    assert.deepStrictEqual([type.kind, type.name, type.size], [kind, typeName, size], name);
  }
  assert.strictEqual(typeOf('char*').target, typeOf('char'));
  assert.strictEqual(typeOf('double*').target, typeOf('double'));
  const grid = typeOf('int[2][3]');
  assert.deepStrictEqual([grid.length, grid.element.name, grid.element.length], [2, 'int[3]', 3]);
  for (const [value, message] of [
    ['long double', "typeOf: unknown type 'long double'"],
    ['struct tm', "typeOf: unknown type 'struct tm'"],
    ['int[-1]', "typeOf: unknown type 'int[-1]'"],
    ['unsigned float', "typeOf: unknown type 'unsigned float'"],
    [42, 'typeOf: expected a type or a C type name'],
    [{ kind: 'int', size: 4 }, 'typeOf: expected a type or a C type name'],
  ]) {
    assert.throws(() => typeOf(value), { name: 'TypeError', message }, String(value));
  }
});

test('types are frozen, primitives shared', () => {
  const s = struct({ a: 'int', b: bits('unsigned', 3) });
  for (const object of [s, s.fields, s.fields[0], s.fields[1], typeOf('int'), typeOf('int[2]')]) {
    assert.ok(Object.isFrozen(object));
  }
  assert.strictEqual(typeOf('signed int'), typeOf('int'));
  assert.ok(isType(s) && !isType({ ...s }));
});

test('struct and union lay out fields, anonymous members and bitfields', () => {
  const packet = struct(
    [
      ['tag', 'char'],
      ['flags', bits('unsigned', 3)],
      ['mode', bits('unsigned', 2)],
      [null, bits('int', 0)],
      ['length', 'uint16_t'],
      [null, union({ word: 'uint32_t', bytes: 'uint8_t[4]' })],
      ['time', struct({ sec: 'int64_t', nsec: 'long' }, { name: 'stamp' })],
      ['name', 'char*'],
      ['data', array('uint8_t', 0)],
    ],
    { name: 'packet', bitfields: 'sysv' },
  );
  assert.deepStrictEqual([packet.size, packet.align, packet.flexible], [40, 8, true]);
  assert.deepStrictEqual(
    packet.fields.map((f) => [f.name, f.offset, f.bitOffset, f.bitWidth]),
    [
      ['tag', 0, undefined, undefined],
      ['flags', 1, 0, 3],
      ['mode', 1, 3, 2],
      ['length', 4, undefined, undefined],
      [null, 8, undefined, undefined],
      // struct stamp is 16 bytes whether long is 8 bytes or 4.
      ['time', 16, undefined, undefined],
      ['name', 32, undefined, undefined],
      ['data', 40, undefined, undefined],
    ],
  );
  assert.strictEqual(packet.offsetof('word'), 8);
  assert.strictEqual(packet.offsetof('time.nsec'), 24);
  const u = union({ c: 'char', d: 'double', s: 'short[5]' }, { name: 'u' });
  assert.deepStrictEqual([u.name, u.size, u.align], ['union u', 16, 8]);
  assert.ok(u.fields.every((field) => field.offset === 0));
});

test('String(type) prints the C layout with offsets and padding', () => {
  const inner = struct({ lo: 'short', hi: 'short' });
  const type = struct(
    [
      ['c', 'char'],
      ['d', 'double'],
      ['f', bits('unsigned int', 5)],
      [null, union({ i: 'int', bytes: 'char[6]' })],
      ['in', inner],
      ['grid', 'int[2][3]'],
      ['next', pointer(() => type)],
    ],
    { name: 'sample', bitfields: 'sysv' },
  );
  assert.strictEqual(
    String(type),
    [
      'struct sample { /* size 64, align 8 */',
      '  /* 0 */ char c;',
      '  /* 1: 7 bytes of padding */',
      '  /* 8 */ double d;',
      '  /* 16.0 */ unsigned int f : 5;',
      '  /* 17: 3 bytes of padding */',
      '  /* 20 */ union { /* size 8, align 4 */',
      '    /* 0 */ int i;',
      '    /* 0 */ char bytes[6];',
      '  };',
      '  /* 28 */ struct { /* size 4, align 2 */',
      '    /* 0 */ short lo;',
      '    /* 2 */ short hi;',
      '  } in;',
      '  /* 32 */ int grid[2][3];',
      '  /* 56 */ struct sample* next;',
      '};',
    ].join('\n'),
  );
  assert.strictEqual(String(typeOf('uint32_t')), 'uint32_t');
  assert.strictEqual(`${typeOf('int[4]')}`, 'int[4]');
});

test('offsetof takes dotted paths and names the path it cannot follow', () => {
  const point = struct({ x: 'int', y: 'int' }, { name: 'point' });
  const shape = struct(
    [
      ['id', 'int'],
      ['at', point],
      ['flag', bits('unsigned', 1)],
      [null, struct({ w: 'double', h: 'double' })],
    ],
    { name: 'shape' },
  );
  assert.deepStrictEqual(
    ['id', 'at', 'at.x', 'at.y', 'w', 'h'].map((p) => shape.offsetof(p)),
    [0, 4, 4, 8, 16, 24],
  );
  for (const [argument, message] of [
    ['flag', 'offsetof struct shape.flag: a bitfield has no byte offset'],
    ['at.z', 'offsetof struct shape.at.z: no such field'],
    ['id.x', 'offsetof struct shape.id.x: no such field'],
    ['', 'offsetof struct shape.: no such field'],
    [1, 'offsetof struct shape: expected a field path string'],
  ]) {
    assert.throws(() => shape.offsetof(argument), { name: 'TypeError', message });
  }
  assert.throws(() => typeOf('int').offsetof('x'), { name: 'TypeError', message: 'offsetof int.x: no such field' });
});

test('pointers resolve their target when asked, so a struct can point at itself', () => {
  const node = struct({ value: 'int', next: pointer(() => node) }, { name: 'node' });
  const next = node.fields[1].type;
  assert.deepStrictEqual([next.kind, next.name, next.size], ['pointer', 'struct node*', sizeof.pointer]);
  assert.strictEqual(next.target, node);
  assert.strictEqual(pointer('char').kind, 'string');
  assert.strictEqual(pointer(node).target, node);
});

test('constructors refuse what C refuses, naming the field', () => {
  const cases = [
    [() => struct({ 'a-b': 'int' }), TypeError, 'struct <anonymous> field: "a-b" is not an identifier'],
    [() => struct({ a: 'int' }, { name: 'x y' }), TypeError, 'struct name: "x y" is not an identifier'],
    [() => struct({ a: 'int', b: 'nope' }, { name: 's' }), TypeError, "struct s.b: unknown type 'nope'"],
    [
      () =>
        struct(
          [
            ['a', 'int'],
            ['a', 'char'],
          ],
          { name: 's' },
        ),
      TypeError,
      'struct s.a: duplicate field name',
    ],
    [
      () =>
        struct(
          [
            ['a', 'int'],
            [null, struct({ a: 'int' })],
          ],
          { name: 's' },
        ),
      TypeError,
      'struct s.a: duplicate field name',
    ],
    [
      () => struct({ a: 'char[0]', b: 'int' }, { name: 's' }),
      TypeError,
      'struct s.a: a flexible array must be the last field',
    ],
    [
      () =>
        struct(
          [
            ['a', 'int'],
            [null, 'int'],
          ],
          { name: 's' },
        ),
      TypeError,
      'struct s.<member 1>: only a struct, a union or a bitfield can be unnamed',
    ],
    [
      () => struct({ a: bits('int', 0) }, { name: 's' }),
      TypeError,
      'struct s.a: a zero-width bitfield cannot have a name',
    ],
    [() => struct({ a: 'void' }, { name: 's' }), TypeError, 'struct s.a: a field cannot be void'],
    [() => struct({ a: 'int' }, { pack: 3 }), RangeError, 'struct pack: alignment must be a power of two'],
    [() => struct({ a: 'int' }, { align: 0 }), RangeError, 'struct align: alignment must be a power of two'],
    [() => struct({ a: 'int' }, { bitfields: 'gnu' }), TypeError, "struct: bitfields must be 'sysv', 'arm64' or 'ms'"],
    [() => struct({ a: 'int' }, 'packed'), TypeError, 'struct: options must be an object'],
    [() => struct(null), TypeError, 'struct <anonymous>: fields must be an object'],
    [() => bits('int', 33), RangeError, 'bits int: width must be an integer from 0 to 32'],
    [() => bits('bool', 2), RangeError, 'bits bool: width must be an integer from 0 to 1'],
    [() => bits('double', 3), TypeError, "bits: a bitfield's type must be a native integer, bool or enum, not double"],
    [
      () => bits('uint32be', 3),
      TypeError,
      "bits: a bitfield's type must be a native integer, bool or enum, not uint32be",
    ],
    [() => aligned('int', 3), RangeError, 'aligned: alignment must be a power of two'],
    [() => array('int', -1), RangeError, 'array int: length must be an integer of 0 or more'],
    [() => array('int', 1.5), RangeError, 'array int: length must be an integer of 0 or more'],
    [() => array('void', 2), TypeError, 'array: an element cannot be void'],
    [() => array('int[]', 2), TypeError, "array: unknown type 'int[]'"],
    [() => array(array('int', 0), 2), TypeError, 'array int[]: an element cannot be a flexible array'],
    [() => pointer('nope'), TypeError, "pointer: unknown type 'nope'"],
    [() => enumType({ 'A B': 1 }), TypeError, 'enum <anonymous> constant: "A B" is not an identifier'],
    [
      () => enumType({ A: 1.5 }, { name: 'e' }),
      TypeError,
      'enum e.A: expected a safe integer, or a BigInt beyond 2^53 that 64 bits hold',
    ],
    [
      () => enumType({ A: 1 }, { base: 'double' }),
      TypeError,
      'enum <anonymous>: the base type must be an integer type',
    ],
  ];
  for (const [make, name, message] of cases) {
    assert.throws(make, { name: name.name, message });
  }
});

test("aligned() raises a field's alignment; pack and packed lower it", () => {
  const raised = struct({ c: 'char', i: aligned('int', 16), b: aligned(bits('unsigned', 3), 8) });
  assert.deepStrictEqual([raised.offsetof('i'), raised.size, raised.align], [16, 32, 16]);
  assert.strictEqual(raised.fields[2].offset, 24);
  const packed = struct({ c: 'char', d: 'double', i: aligned('int', 4) }, { packed: true });
  assert.deepStrictEqual([packed.offsetof('d'), packed.offsetof('i'), packed.size, packed.align], [1, 12, 16, 4]);
  const pack2 = struct({ c: 'char', d: 'double' }, { pack: 2, align: 8 });
  assert.deepStrictEqual([pack2.offsetof('d'), pack2.size, pack2.align], [2, 16, 8]);
});

test('enums take the integer type gcc gives them', () => {
  for (const [values, base] of [
    [{ A: 0, B: 1 }, 'unsigned int'],
    [{ A: -1, B: 1 }, 'int'],
    [{ A: 2 ** 32 - 1 }, 'unsigned int'],
    [{ A: 2 ** 32 }, 'unsigned long long'],
    [{ A: -1, B: 2 ** 31 }, 'long long'],
    [{ A: -(2 ** 31) }, 'int'],
    [{}, 'unsigned int'],
  ]) {
    const type = enumType(values);
    assert.strictEqual(type.base.name, base, JSON.stringify(values));
    assert.deepStrictEqual([type.kind, type.size, type.signed], ['enum', type.base.size, type.base.signed]);
  }
  const color = enumType(JSON.parse('{"RED": 1, "__proto__": 2}'), { name: 'color', base: 'uint8_t' });
  assert.deepStrictEqual([color.name, color.size, Object.keys(color.values)], ['enum color', 1, ['RED', '__proto__']]);
  assert.strictEqual(Object.getPrototypeOf(color.values), null);
  assert.ok(Object.isFrozen(color.values));
});

test('readBits and writeBits keep every other bit and sign-extend', () => {
  const type = struct(
    {
      a: bits('int', 3),
      b: bits('unsigned', 7),
      c: bits('long long', 40),
      d: bits('bool', 1),
      e: bits('unsigned long long', 64),
      f: bits('short', 9),
    },
    { packed: true },
  );
  const [a, b, c, d, e, f] = type.fields;
  for (const fill of [0x00, 0xff]) {
    const buffer = Buffer.alloc(type.size + 4, fill);
    const cases = [
      [a, -4, -4],
      [a, 3, 3],
      [b, 127, 127],
      [b, 0, 0],
      [c, -(2n ** 39n), -(2n ** 39n)],
      [c, 2 ** 39 - 1, 2n ** 39n - 1n],
      [d, true, true],
      [d, false, false],
      [e, 2n ** 64n - 1n, 2n ** 64n - 1n],
      [e, 0x0123456789abcdefn, 0x0123456789abcdefn],
      [f, -256, -256],
      [f, 255, 255],
    ];
    for (const [field, value, expected] of cases) {
      const before = Buffer.from(buffer);
      writeBits(buffer, 2, field, value);
      assert.strictEqual(readBits(buffer, 2, field), expected, `${field.name} = ${value}`);
      // Every bit outside the field is as it was.
      const start = (2 + field.offset) * 8 + field.bitOffset;
      for (let bit = 0; bit < buffer.length * 8; bit++) {
        if (bit >= start && bit < start + field.bitWidth) continue;
        const mask = 1 << (bit % 8);
        assert.strictEqual(buffer[bit >> 3] & mask, before[bit >> 3] & mask, `${field.name}: bit ${bit}`);
      }
    }
  }
});

test('writeBits refuses values that do not fit, naming the field', () => {
  const type = struct(
    {
      small: bits('int', 3),
      flag: bits('_Bool', 1),
      count: bits('unsigned', 4),
      wide: bits('int64_t', 40),
    },
    { name: 'bits' },
  );
  const [small, flag, count, wide] = type.fields;
  const buffer = Buffer.alloc(type.size);
  for (const [field, value, name, message] of [
    [small, 4, RangeError, 'writeBits small: 4 is out of range for a 3-bit signed bitfield (-4 to 3)'],
    [small, -5, RangeError, 'writeBits small: -5 is out of range for a 3-bit signed bitfield (-4 to 3)'],
    [count, -1, RangeError, 'writeBits count: -1 is out of range for a 4-bit unsigned bitfield (0 to 15)'],
    [count, 16, RangeError, 'writeBits count: 16 is out of range for a 4-bit unsigned bitfield (0 to 15)'],
    [count, 1.5, RangeError, 'writeBits count: 1.5 is not an integer'],
    [count, '3', TypeError, 'writeBits count: expected a number for unsigned int'],
    [count, 3n, TypeError, 'writeBits count: expected a number for unsigned int'],
    [
      wide,
      2n ** 39n,
      RangeError,
      'writeBits wide: 549755813888 is out of range for a 40-bit signed bitfield (-549755813888 to 549755813887)',
    ],
    [wide, null, TypeError, 'writeBits wide: expected a BigInt or a number for int64_t'],
    [flag, 1, TypeError, 'writeBits flag: expected a boolean'],
  ]) {
    assert.throws(() => writeBits(buffer, 0, field, value), { name: name.name, message });
  }
  assert.throws(() => writeBits(buffer, 0, count, 99, 'write struct bits.count'), {
    name: 'RangeError',
    message: 'write struct bits.count: 99 is out of range for a 4-bit unsigned bitfield (0 to 15)',
  });
  assert.ok(buffer.every((byte) => byte === 0));
  assert.strictEqual(readBits(buffer, 0, wide), 0n);
});

'use strict';
// Some of the corpus's declarations built again with the JavaScript
// constructors, under the same names, for the compiler oracle.
const { struct, union, array, pointer, bits, aligned, enumType } = require('../../lib/layout/model/types.js');

function constructed(bitfields) {
  const point = struct({ x: 'int', y: 'int' }, { name: 'point', bitfields });
  const mixed = struct({ c: 'char', d: 'double', s: 'short' }, { name: 'mixed' });
  const color = enumType({ RED: 0, GREEN: 5, BLUE: 6, ALPHA: 97 }, { name: 'color' });
  const negative = enumType({ MINUS: -3, ZERO: 0, PLUS: 1 }, { name: 'negative' });
  const options = (name, more) => ({ name, bitfields, ...more });
  const linked = struct(
    {
      next: pointer(() => linked),
      prev: pointer(() => linked),
      value: 'int',
    },
    options('linked'),
  );
  return {
    'struct point': point,
    'struct mixed': mixed,
    'struct pointers': struct(
      {
        any: 'void*',
        text: 'char*',
        at: pointer(point),
        argv: 'char**',
        compare: 'void*',
      },
      options('pointers'),
    ),
    'struct longs': struct(
      {
        c: 'char',
        l: 'long',
        ul: 'unsigned long',
        li: 'long int',
        ll: 'long long',
      },
      options('longs'),
    ),
    'struct platform': struct(
      {
        len: 'size_t',
        got: 'ssize_t',
        ip: 'intptr_t',
        up: 'uintptr_t',
        diff: 'ptrdiff_t',
        wc: 'wchar_t',
        flag: '_Bool',
        end: 'char',
      },
      options('platform'),
    ),
    'struct fixed': struct(
      {
        a: 'int8',
        b: 'uint16_t',
        c: 'int32',
        d: 'uint64',
        e: 'uint8_t',
        f: 'int64_t',
      },
      options('fixed'),
    ),
    'struct nested': struct({ tag: 'char', where: point, inner: mixed }, options('nested')),
    'struct grid': struct(
      {
        corners: array(point, 4),
        labels: 'char[3][5]',
        cube: array(array('int[4]', 3), 2),
      },
      options('grid'),
    ),
    'struct with_union': struct(
      {
        kind: 'int',
        value: union({ i: 'int', d: 'double', bytes: 'char[12]' }),
        after: 'char',
      },
      options('with_union'),
    ),
    'struct anonymous': struct(
      [
        ['kind', 'int'],
        [
          null,
          union([
            [null, struct({ lo: 'short', hi: 'short' })],
            ['whole', 'int'],
          ]),
        ],
        ['after', 'char'],
      ],
      options('anonymous'),
    ),
    'union number': union({ c: 'char', i: 'int', d: 'double', ll: 'long long' }, options('number')),
    'struct linked': linked,
    'struct aligned_field': struct({ c: 'char', i: aligned('int', 16), d: 'char' }, options('aligned_field')),
    'struct aligned_type': struct({ c: 'char' }, options('aligned_type', { align: 8 })),
    'struct packed_all': struct(
      { c: 'char', i: 'int', s: 'short', d: 'double' },
      options('packed_all', { packed: true }),
    ),
    'struct pack2': struct({ c: 'char', i: 'int', d: 'double', s: 'short' }, options('pack2', { pack: 2 })),
    'struct pack1': struct({ c: 'char', ll: 'long long', s: 'short' }, options('pack1', { pack: 1 })),
    'struct flexible': struct({ count: 'int', values: array('double', 0) }, options('flexible')),
    'enum color': color,
    'enum negative': negative,
    'enum big': enumType({ SMALL: 1, LARGE: 0xffffffff }, { name: 'big' }),
    'enum wide': enumType({ WIDE: 2 ** 32 }, { name: 'wide' }),
    'struct flags': struct(
      {
        a: bits('unsigned', 1),
        b: bits('unsigned int', 2),
        c: bits('unsigned', 3),
        d: bits('unsigned', 26),
      },
      options('flags'),
    ),
    'struct mixed_bits': struct(
      {
        c: 'char',
        x: bits('int', 4),
        s: bits('short', 9),
        y: bits('int', 20),
        z: bits('long long', 40),
        after: 'char',
      },
      options('mixed_bits'),
    ),
    'struct zero_width': struct(
      [
        ['a', bits('char', 3)],
        [null, bits('int', 0)],
        ['b', bits('char', 2)],
        [null, bits('long long', 0)],
        ['c', 'char'],
      ],
      options('zero_width'),
    ),
    'struct signed_bits': struct(
      {
        neg: bits('int', 5),
        sc: bits('signed char', 3),
        wide: bits('long long', 63),
        full: bits('unsigned long long', 64),
      },
      options('signed_bits'),
    ),
    'struct bool_bits': struct(
      {
        a: bits('_Bool', 1),
        b: bits('bool', 1),
        rest: bits('unsigned char', 6),
        alone: '_Bool',
      },
      options('bool_bits'),
    ),
    'struct enum_bits': struct(
      {
        c: bits(color, 4),
        n: bits(negative, 3),
        tail: bits('unsigned', 25),
      },
      options('enum_bits'),
    ),
    'struct packed_bits': struct(
      {
        c: 'char',
        a: bits('int', 13),
        b: bits('int', 22),
        d: bits('long long', 33),
      },
      options('packed_bits', { packed: true }),
    ),
    'struct pack1_bits': struct(
      {
        c: 'char',
        a: bits('int', 13),
        b: bits('int', 22),
        s: bits('short', 3),
      },
      options('pack1_bits', { pack: 1 }),
    ),
    'union bit_union': union(
      {
        a: bits('int', 3),
        b: bits('unsigned long long', 50),
        c: 'char',
      },
      options('bit_union'),
    ),
    'struct long_bits': struct(
      {
        a: bits('long', 5),
        b: bits('unsigned long', 31),
        c: 'char',
      },
      options('long_bits'),
    ),
  };
}

module.exports = { constructed };

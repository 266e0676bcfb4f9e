'use strict';
// cdef: what it reads from pasted C declarations, and the SyntaxError it
// gives for what it does not take. Layouts of its types are proven against
// the C compiler in layout-oracle.test.js.
const test = require('node:test');
const assert = require('node:assert');
const { cdef } = require('../lib/layout/cdef/index.js');
const { typeOf } = require('../lib/layout/types.js');
const { sizeof } = require('../index.js');

test('cdef returns the declared types by name', () => {
  const types = cdef(`
    /* A header, as pasted. */
    struct node;                        // forward declaration
    typedef struct node node_t;
    struct node {
      node_t *next;                     // through the typedef
      struct node *prev;
      const char *name;
      volatile unsigned int flags : 3, : 0;
      int (*visit)(struct node *, void *);
      struct payload { int a, *b, c[3]; } payload;
    };
    union value { long l; double d; };
    enum kind { K_NONE, K_INT = 4, K_LAST };
    typedef enum kind kind_t;
    typedef union value *value_p, values_t[K_LAST];
    typedef struct { kind_t kind; union value v; } tagged_t;
  `);
  assert.deepStrictEqual(Object.keys(types), [
    'node_t', 'struct payload', 'struct node', 'union value', 'enum kind', 'kind_t',
    'value_p', 'values_t', 'tagged_t',
  ]);
  const node = types['struct node'];
  assert.strictEqual(types.node_t, node);
  assert.deepStrictEqual(node.fields.map((f) => [f.name, f.type.kind, f.type.name]), [
    ['next', 'pointer', 'struct node*'], ['prev', 'pointer', 'struct node*'],
    ['name', 'string', 'char*'], ['flags', 'int', 'unsigned int'],
    ['visit', 'pointer', 'void*'], ['payload', 'struct', 'struct payload'],
  ]);
  assert.strictEqual(node.fields[0].type.target, node);
  assert.strictEqual(node.fields[1].type.target, node);
  assert.strictEqual(node.fields[4].type.target, typeOf('void'));
  assert.strictEqual(types['struct payload'].offsetof('c'), 16);
  assert.strictEqual(node.offsetof('payload.c'), 5 * sizeof.pointer + 16);
  assert.deepStrictEqual({ ...types['enum kind'].values }, { K_NONE: 0, K_INT: 4, K_LAST: 5 });
  assert.strictEqual(types.kind_t, types['enum kind']);
  assert.strictEqual(types.value_p.target, types['union value']);
  assert.deepStrictEqual([types.values_t.kind, types.values_t.length, types.values_t.element],
    ['array', 5, types['union value']]);
  assert.strictEqual(types.tagged_t.name, 'struct <anonymous>');
});

test('cdef evaluates constant expressions, sizeof and enum constants', () => {
  const types = cdef(`
    enum sizes { ONE = 1, FOUR = ONE << 2, MASK = ~0u & 0xff, NEG = -FOUR, CH = '\\n', OCT = 010 };
    struct s {
      char a[FOUR * 2 + 1];
      char b[sizeof(int) + sizeof(struct inner { double d; })];
      char c[MASK > 100 ? 3 : 4];
      char d[_Alignof(long long) % 5];
      char e[(NEG + 4) || 0];
    };
  `);
  assert.deepStrictEqual({ ...types['enum sizes'].values },
    { ONE: 1, FOUR: 4, MASK: 255, NEG: -4, CH: 10, OCT: 8 });
  assert.deepStrictEqual(types['struct s'].fields.map((f) => f.type.length), [9, 12, 3, 3, 0]);
});

test('cdef applies #pragma pack and the layout attributes', () => {
  const types = cdef(`
    #pragma pack(push, 1)
    struct p1 { char c; int i; };
    #pragma pack(push, 2)
    struct p2 { char c; int i; };
    #pragma pack(pop)
    struct p1_again { char c; int i; };
    #pragma pack(pop)
    struct natural { char c; int i; };
    #pragma pack(4)
    struct p4 { char c; double d; };
    #pragma pack()
    struct packed { char c; int i; } __attribute__((__packed__));
    struct __attribute__((aligned(32))) big { char c; };
    struct fields { char c; int i __attribute__((aligned(8))); _Alignas(16) char d; int p __attribute__((packed)); };
    typedef int int_a8 __attribute__((aligned(8)));
    enum __attribute__((packed)) small { S0, S1 = 200 };
  `);
  const offsets = (name, field) => [types[name].offsetof(field), types[name].size, types[name].align];
  assert.deepStrictEqual(offsets('struct p1', 'i'), [1, 5, 1]);
  assert.deepStrictEqual(offsets('struct p2', 'i'), [2, 6, 2]);
  assert.deepStrictEqual(offsets('struct p1_again', 'i'), [1, 5, 1]);
  assert.deepStrictEqual(offsets('struct natural', 'i'), [4, 8, 4]);
  assert.deepStrictEqual(offsets('struct p4', 'd'), [4, 12, 4]);
  assert.deepStrictEqual(offsets('struct packed', 'i'), [1, 5, 1]);
  assert.deepStrictEqual(offsets('struct big', 'c'), [0, 32, 32]);
  assert.deepStrictEqual(['i', 'd', 'p'].map((f) => types['struct fields'].offsetof(f)), [8, 16, 17]);
  assert.deepStrictEqual([types.int_a8.name, types.int_a8.size, types.int_a8.align], ['int_a8', 4, 8]);
  assert.deepStrictEqual([types['enum small'].size, types['enum small'].base.name], [1, 'uint8_t']);
});

test('cdef lays bitfields out by the rules it is given', () => {
  const text = 'struct b { char c; int x : 4; short s : 9; };';
  const sysv = cdef(text, { bitfields: 'sysv' })['struct b'];
  const ms = cdef(text, { bitfields: 'ms' })['struct b'];
  assert.deepStrictEqual(sysv.fields.map((f) => [f.offset, f.bitOffset]), [[0, undefined], [1, 0], [2, 0]]);
  assert.strictEqual(sysv.size, 4);
  assert.deepStrictEqual(ms.fields.map((f) => [f.offset, f.bitOffset]), [[0, undefined], [4, 0], [8, 0]]);
  assert.strictEqual(ms.size, 12);
  assert.throws(() => cdef(text, { bitfields: 'arm' }), { name: 'TypeError', message: "cdef: bitfields must be 'sysv', 'arm64' or 'ms'" });
  assert.throws(() => cdef(42), { name: 'TypeError', message: 'cdef: expected the declarations as a string' });
});

test('cdef names the line, the column and what it found when it refuses', () => {
  const cases = [
    ['struct a { int x; }\nstruct b { int y; };', "line 2, column 1: expected ';' but found 'struct'"],
    ['#include <stdio.h>\nstruct a { int x; };', "line 1, column 1: found a preprocessor line '#include <stdio.h>'; only '#pragma pack' is taken"],
    ['struct a { int x; };\n  #define N 4', "line 2, column 3: found a preprocessor line '#define N 4'; only '#pragma pack' is taken"],
    ['#pragma once', "line 1, column 1: found a preprocessor line '#pragma once'; only '#pragma pack' is taken"],
    ['int f(int x) { return x; }', "line 1, column 5: expected ';' but found 'f'"],
    ['int f(void);', "line 1, column 5: expected ';' but found 'f'"],
    ['struct a { int x; } v;', "line 1, column 21: expected ';' but found 'v'"],
    ['struct a {\n  int x;\n  foo_t y;\n};', "line 3, column 3: found an unknown type name 'foo_t'"],
    ['struct a { int x; int x; };', "line 1, column 23: found a second field 'x'"],
    ['struct a { int x[N]; };', "line 1, column 18: expected an integer constant but found 'N'"],
    ['struct a { int x[]; int y; };', "line 1, column 21: found a field after the flexible array 'x'"],
    ['struct a { struct b inner; };', "line 1, column 21: found the field 'inner' of the incomplete type 'struct b'"],
    ['struct a { int x : 33; };', "line 1, column 16: found a field 'x' that cannot be laid out: bits int: width must be an integer from 0 to 32"],
    ['struct a { float f : 3; };', "line 1, column 18: found a field 'f' that cannot be laid out: bits: a bitfield's type must be a native integer, bool or enum, not float"],
    ['struct a { int x : -1; };', 'line 1, column 18: found the bitfield width -1'],
    ['struct a { long double d; };', "line 1, column 17: found 'long double', which has no layout here"],
    ['struct a { int x __attribute__((deprecated)); };', "line 1, column 33: found the attribute 'deprecated'; only 'aligned' and 'packed' are taken"],
    ['struct a { int x __attribute__((aligned(3))); };', 'line 1, column 41: found the alignment 3, which is not a power of two'],
    ['struct a { int x; };\nstruct a { int y; };', "line 2, column 10: found a second definition of 'struct a'"],
    ['struct a { int x; };\nunion a { int y; };', "line 2, column 7: found 'union a', but 'a' is the tag of a struct"],
    ['enum a { A };\nstruct s { struct a *p; };', "line 2, column 19: found 'struct a', but 'a' is the tag of an enum"],
    ['struct a { int x; /* open', "line 1, column 19: found a comment that is never closed ('/*' without '*/')"],
    ['struct a { int x;', "line 1, column 18: expected '}' but found the end of the text"],
    ['struct a { unsigned signed x; };', "line 1, column 12: found an invalid combination of type words 'unsigned signed'"],
    ['struct a { char $x; };', "line 1, column 17: found an unexpected character '$'"],
    ['struct a { int 3x; };', "line 1, column 16: found a number that is not an integer constant '3x'"],
    ['enum e { A, B, A };', "line 1, column 16: found a second enum constant 'A'"],
    ['enum e { A = 1 / 0 };', "line 1, column 16: found a division by zero '/'"],
    ["enum e { A = 'ab' };", 'line 1, column 14: found a character constant that is not one plain or escaped character'],
    ['enum e { A = 0x10000000000000000 };', "line 1, column 10: found the enum constant 'A' beyond 64 bits"],
    ['enum e { A = 0x20000000000000 };', "line 1, column 10: found the enum constant 'A' beyond 2^53, which a Number cannot hold"],
    ['struct a { int (x)(int); };', "line 1, column 17: found a function 'x' as a field; only pointers to functions are taken"],
    ['typedef int fn(int);', "line 1, column 13: found a function type 'fn'; only pointers to functions are taken"],
    ['static struct a { int x; };', "line 1, column 1: found 'static'; only struct, union, enum and typedef declarations are taken"],
    ['#pragma pack(3)\nstruct a { int x; };', "line 1, column 1: found '#pragma pack' with 3; it takes 1, 2, 4, 8 or 16"],
    ['#pragma pack(pop)', "line 1, column 1: found '#pragma pack(pop)' without a push"],
    ['struct a { int x[4 }; };', "line 1, column 20: expected ']' but found '}'"],
    ['struct { int x; };', "line 1, column 18: expected a struct, union, enum or typedef declaration but found ';'"],
    ['struct a { enum e x; };', "line 1, column 17: found the enum 'e', which is not defined before"],
    ['struct a { int x : 3 };', "line 1, column 22: expected ';' but found '}'"],
    ['typedef struct a a_t, ;', "line 1, column 23: expected a name but found ';'"],
    ['struct a { char c = 1; };', "line 1, column 19: expected ';' but found '='"],
    ['struct a { int x; ; };', "line 1, column 19: expected a type for a field but found ';'"],
    // gcc takes only an anonymous member defined in place; through a typedef
    // it declares nothing.
    ['typedef struct { int a; } T;\nstruct s { T; int b; };', "line 2, column 13: expected a field name but found ';'"],
  ];
  for (const [text, message] of cases) {
    assert.throws(() => cdef(text), { name: 'SyntaxError', message: `cdef: ${message}` }, text);
  }
});

test('cdef cut short or missing a character anywhere gives types or its SyntaxError', () => {
  const text = `#pragma pack(push, 2)
struct s { char c; union { int i; struct { short lo, hi; }; }; unsigned f : 3, : 0; } __attribute__((packed));
#pragma pack(pop)
enum e { A = 1 << 2, B = sizeof(struct s) * 2, C = 'x' };
typedef struct n { struct n *next; int (*cb)(void *); char tag[B]; double tail[]; } n_t, *n_p;
struct t { _Alignas(8) char c; int x __attribute__((aligned(16))); enum e kind : 4; };`;
  for (let i = 0; i <= text.length; i++) {
    for (const variant of [text.slice(0, i), text.slice(0, i) + text.slice(i + 1)]) {
      try {
        cdef(variant);
      } catch (error) {
        assert.ok(error instanceof SyntaxError && /^cdef: line \d+, column \d+: /.test(error.message),
          `${JSON.stringify(variant)}: ${error.stack}`);
      }
    }
  }
});

'use strict';
// cdef: what it reads from pasted C declarations, and the SyntaxError it
// gives for what it does not take. Layouts of its types are proven against
// the C compiler in oracle.test.js.
const test = require('node:test');
const assert = require('node:assert');
const { cdef } = require('../../lib/layout/cdef/index.js');
const { typeOf, DEFAULT_BITFIELDS } = require('../../lib/layout/model/types.js');
const { sizeof } = require('../../index.js');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');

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
    'node_t',
    'struct payload',
    'struct node',
    'union value',
    'enum kind',
    'K_NONE',
    'K_INT',
    'K_LAST',
    'kind_t',
    'value_p',
    'values_t',
    'tagged_t',
  ]);
  const node = types['struct node'];
  assert.strictEqual(types.node_t, node);
  assert.deepStrictEqual(
    node.fields.map((f) => [f.name, f.type.kind, f.type.name]),
    [
      ['next', 'pointer', 'struct node*'],
      ['prev', 'pointer', 'struct node*'],
      ['name', 'string', 'char*'],
      ['flags', 'int', 'unsigned int'],
      ['visit', 'pointer', 'void*'],
      ['payload', 'struct', 'struct payload'],
    ],
  );
  assert.strictEqual(node.fields[0].type.target, node);
  assert.strictEqual(node.fields[1].type.target, node);
  assert.strictEqual(node.fields[4].type.target, typeOf('void'));
  assert.strictEqual(types['struct payload'].offsetof('c'), 16);
  assert.strictEqual(node.offsetof('payload.c'), 5 * sizeof.pointer + 16);
  assert.deepStrictEqual({ ...types['enum kind'].values }, { K_NONE: 0, K_INT: 4, K_LAST: 5 });
  assert.strictEqual(types.kind_t, types['enum kind']);
  assert.strictEqual(types.value_p.target, types['union value']);
  assert.deepStrictEqual(
    [types.values_t.kind, types.values_t.length, types.values_t.element],
    ['array', 5, types['union value']],
  );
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
  assert.deepStrictEqual({ ...types['enum sizes'].values }, { ONE: 1, FOUR: 4, MASK: 255, NEG: -4, CH: 10, OCT: 8 });
  assert.deepStrictEqual(
    types['struct s'].fields.map((f) => f.type.length),
    [9, 12, 3, 3, 0],
  );
});

test("cdef evaluates constant expressions with C's integer types", () => {
  // Where long is 4 bytes (Windows) or plain char unsigned (arm64), C's
  // answers differ, and so do these.
  const cases = [
    ['0xFFFFFFFFu + 2', 1],
    ['-1 < 0u', 0],
    ['~0u >> 28', 15],
    ['sizeof(int) - 5 > 0', 1],
    ['-1 < 0', 1],
    ['-1L < 0u', sizeof.long === 8 ? 1 : 0],
    ['-1LL < 0u', 1],
    ['-1 < 0ul', 0],
    ['0x7FFFFFFF + 1u', 2 ** 31],
    ['(unsigned char)257', 1],
    ['(signed char)255', -1],
    ['(_Bool)16', 1],
    ['(short)-1 < 0', 1],
    ['(unsigned short)-1 > 0', 1],
    ['(unsigned)-1 / 2', 2 ** 31 - 1],
    ['(long)(int)0x80000000', -(2 ** 31)],
    ['0xFFFFFFFF > 0', 1],
    ['4294967295 > 0', 1],
    ['-2147483648 < 0', 1],
    ['-0x80000000 > 0', 1],
    ['-7 / 2', -3],
    ['-7 % 2', -1],
    ['1 ? 2u : -1', 2],
    ['(0 ? 2u : -1) > 0', 1],
    ['0 && 1 / 0', 0],
    ['1 || 1 % 0', 1],
    ['0 ? 1 / 0 : 3', 3],
    ["'\\xff'", typeOf('char').signed ? -1 : 255],
    ["u'\\xff'", 255],
    ['1 << 31 < 0', 1],
    ['-16 >> 2', -4],
    ['(size_t)-1 == 18446744073709551615u', 1],
    ['_Alignof(double) + __alignof__(short)', 10],
    ['__builtin_offsetof(struct pair, b[1].y) + offsetof(struct pair, a)', 16],
    ['sizeof(struct pair)', 28],
    ['(int)sizeof(long) * -1', -sizeof.long],
    ['__extension__ 3', 3],
    ['sizeof 5', 4],
    ['sizeof(char) == 1', 1],
  ];
  const prefix = 'typedef unsigned long long size_t; struct pair { int a; struct { int x, y; } b[3]; };';
  for (const [expression, value] of cases) {
    const types = cdef(`${prefix} enum { V = ${expression} };`);
    assert.strictEqual(types.V, value, expression);
  }
  // The array bound glibc's fd_set is declared with.
  const fdset = cdef(
    'typedef long int __fd_mask; typedef struct { __fd_mask fds_bits[1024 / (8 * (int) sizeof (__fd_mask))]; } fd_set;',
  );
  assert.strictEqual(fdset.fd_set.size, 128);
});

test('cdef takes unnamed enums, and gives every enum constant and integer macro by name', () => {
  const types = cdef(`
    enum { N = 3 };
    struct s { char a[N]; };
    enum big { HUGE = 1ULL << 63, NEXT_SMALL = 7 };
    enum { SMALL = -1 };
    #define WIDTH (N * 4)
    #define MASK 0xFFFFFFFFFFFFFFFFull
    #define SELF SELF
    #define LOOP_A LOOP_B
    #define LOOP_B LOOP_A
    #define GONE 1
    #undef GONE
    #define TEXT "text"
    #define TWICE(x) ((x) * 2)
    #define SIZE sizeof(struct s)
    #define NEG (-WIDTH)
    struct t { char b[WIDTH]; };
  `);
  assert.strictEqual(types['struct s'].size, 3);
  assert.strictEqual(types['struct t'].size, 12);
  assert.deepStrictEqual([types.N, types.SMALL, types.HUGE, types.NEXT_SMALL], [3, -1, 2n ** 63n, 7]);
  assert.deepStrictEqual([types.WIDTH, types.MASK, types.SIZE, types.NEG], [12, 2n ** 64n - 1n, 3, -12]);
  for (const name of ['SELF', 'LOOP_A', 'LOOP_B', 'GONE', 'TEXT', 'TWICE'])
    assert.strictEqual(name in types, false, name);
  assert.strictEqual(types['enum big'].size, 8);
  assert.strictEqual(types['enum big'].values.HUGE, 2n ** 63n);
  assert.strictEqual(types['enum big'].base.signed, false);
});

test('cdef reads what a preprocessed header holds beside its types', () => {
  const types = cdef(`# 1 "<stdin>"
# 1 "/usr/include/example.h" 1 3 4
#pragma GCC visibility push(default)
__extension__ typedef signed long long int __int64_t;
typedef int __intreg __attribute__ ((__mode__ (__word__)));
typedef unsigned int __u8m __attribute__ ((__mode__ (__QI__)));
typedef float __v4sf __attribute__ ((__vector_size__ (16), __may_alias__));
extern int printf (const char *__restrict __format, ...) __attribute__ ((__nonnull__ (1))) __asm__ ("" "printf");
extern char *optarg;
static const int table[] = { 1, 2, 3 };
extern __inline __attribute__ ((__gnu_inline__)) int
swap (int x) { __asm__ __volatile__ ("bswap %0" : "=r" (x) : "0" (x)); { return x; } }
_Static_assert (sizeof (int) == 4, "int");
__asm__ (".symver x, y");
typedef void (*__sighandler_t) (int);
extern __sighandler_t signal (int __sig, __sighandler_t __handler) __attribute__ ((__nothrow__ , __leaf__));
typedef __typeof__ (optarg) text_t;
struct __attribute__ ((__packed__)) header {
  __signed__ char kind;
  __extension__ union { int whole; struct { short lo, hi; }; };
  __int64_t stamp __attribute__ ((__aligned__ (8)));
  _Alignas (4) char tag;
  __v4sf lanes;
  const volatile __u8m small;
  long double wide;
  unsigned __int128 huge;
  _Float128 quad;
} __attribute__ ((__deprecated__ ("old")));
enum __attribute__ ((__flag_enum__)) { DT_UNKNOWN = 0, DT_DIR = 4 };
#define DT_UNKNOWN DT_UNKNOWN
#pragma GCC visibility pop
`);
  const header = types['struct header'];
  assert.deepStrictEqual(
    header.fields.map((f) => [f.name, f.offset]),
    [
      ['kind', 0],
      [null, 1],
      ['stamp', 8],
      ['tag', 16],
      ['lanes', 17],
      ['small', 33],
      ['wide', 34],
      ['huge', 50],
      ['quad', 66],
    ],
  );
  assert.deepStrictEqual([header.size, header.align], [88, 8]);
  assert.deepStrictEqual([types.__intreg.size, types.__u8m.size, types.__u8m.signed], [8, 1, false]);
  assert.deepStrictEqual([types.__v4sf.size, types.__v4sf.align, types.__v4sf.length], [16, 16, 4]);
  assert.strictEqual(types.text_t.kind, 'string');
  assert.strictEqual(types.__sighandler_t.kind, 'pointer');
  assert.strictEqual(types.DT_DIR, 4);
  for (const name of ['printf', 'optarg', 'table', 'swap', 'signal']) assert.strictEqual(name in types, false, name);
});

test('cdef gives the same result again for the same text and options', () => {
  const text = 'struct cached { int a; };';
  const first = cdef(text);
  assert.strictEqual(cdef(text), first);
  const other = DEFAULT_BITFIELDS === 'ms' ? 'sysv' : 'ms';
  assert.notStrictEqual(cdef(text, { bitfields: other }), first);
  assert.ok(Object.isFrozen(first));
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
    #define _CRT_PACKING 2
    #pragma pack(push, _CRT_PACKING)
    struct p_named { char c; int i; char s[sizeof("://") + sizeof(L"ab") + sizeof("\\x41\\n" "é")]; };
    #pragma pack(pop)
    typedef struct later later_t;
    struct later { int x; };
    typedef struct later later_t;
  `);
  const offsets = (name, field) => [types[name].offsetof(field), types[name].size, types[name].align];
  assert.deepStrictEqual(offsets('struct p1', 'i'), [1, 5, 1]);
  assert.deepStrictEqual(offsets('struct p2', 'i'), [2, 6, 2]);
  assert.deepStrictEqual(offsets('struct p1_again', 'i'), [1, 5, 1]);
  assert.deepStrictEqual(offsets('struct natural', 'i'), [4, 8, 4]);
  assert.deepStrictEqual(offsets('struct p4', 'd'), [4, 12, 4]);
  assert.deepStrictEqual(offsets('struct packed', 'i'), [1, 5, 1]);
  assert.deepStrictEqual(offsets('struct big', 'c'), [0, 32, 32]);
  assert.deepStrictEqual(
    ['i', 'd', 'p'].map((f) => types['struct fields'].offsetof(f)),
    [8, 16, 17],
  );
  assert.deepStrictEqual([types.int_a8.name, types.int_a8.size, types.int_a8.align], ['int_a8', 4, 8]);
  assert.deepStrictEqual([types['enum small'].size, types['enum small'].base.name], [1, 'uint8_t']);
  // wchar_t is 4 bytes here and 2 on Windows; 'é' is two bytes of UTF-8.
  const chars = 4 + 3 * typeOf('wchar_t').size + 5;
  assert.deepStrictEqual(
    [...offsets('struct p_named', 's'), types['struct p_named'].fields[2].type.length],
    [6, 6 + chars + 1, 2, chars],
  );
  assert.strictEqual(types.later_t, types['struct later']);
});

test('cdef lays bitfields out by the rules it is given', () => {
  const text = 'struct b { char c; int x : 4; short s : 9; };';
  const sysv = cdef(text, { bitfields: 'sysv' })['struct b'];
  const ms = cdef(text, { bitfields: 'ms' })['struct b'];
  assert.deepStrictEqual(
    sysv.fields.map((f) => [f.offset, f.bitOffset]),
    [
      [0, undefined],
      [1, 0],
      [2, 0],
    ],
  );
  assert.strictEqual(sysv.size, 4);
  assert.deepStrictEqual(
    ms.fields.map((f) => [f.offset, f.bitOffset]),
    [
      [0, undefined],
      [4, 0],
      [8, 0],
    ],
  );
  assert.strictEqual(ms.size, 12);
  assert.throws(() => cdef(text, { bitfields: 'arm' }), {
    name: 'TypeError',
    message: "cdef: bitfields must be 'sysv', 'arm64' or 'ms'",
  });
  assert.throws(() => cdef(42), { name: 'TypeError', message: 'cdef: expected the declarations as a string' });
});

test('cdef names the line, the column and what it found when it refuses', () => {
  const cases = [
    ['struct a { int x; }\nstruct b { int y; };', "line 2, column 1: expected ';' but found 'struct'"],
    [
      '#include <stdio.h>\nstruct a { int x; };',
      "line 1, column 1: found a preprocessor line '#include <stdio.h>'; run the preprocessor first (include() does), or remove it",
    ],
    [
      'struct a { int x; };\n  #if X',
      "line 2, column 3: found a preprocessor line '#if X'; run the preprocessor first (include() does), or remove it",
    ],
    ['#define', "line 1, column 1: found '#define' without a name"],
    [
      '#pragma pack(push, _CRT_PACKING)',
      "line 1, column 1: found '#pragma pack(push, _CRT_PACKING)', where _CRT_PACKING is no integer macro of the text: preprocess with '-dD' (cc -E -dD) so that its #define is kept, or read the headers with include()",
    ],
    [
      '#define P 3\n#pragma pack(P)',
      "line 2, column 1: found '#pragma pack(P)', where P is 3; '#pragma pack' takes 1, 2, 4, 8 or 16",
    ],
    ['#pragma pack(pop, P)', "line 1, column 1: found '#pragma pack(pop, P)'; '#pragma pack(pop)' takes no value"],
    [
      'int f(int x) { return x; ',
      "line 1, column 26: expected '}' to close the '{' of line 1 but found the end of the text",
    ],
    ['int f(int x) { return (x]; }', "line 1, column 25: found ']' where ')' closes the '(' of line 1"],
    ['int x __attribute__((unused)) = { 3, 4 }', "line 1, column 41: expected ';' but found the end of the text"],
    ['extern struct a { int x; } v', "line 1, column 29: expected ';' but found the end of the text"],
    ['struct a {\n  int x;\n  foo_t y;\n};', "line 3, column 3: found an unknown type name 'foo_t'"],
    ['struct a { int x; int x; };', "line 1, column 23: found a second field 'x'"],
    ['struct a { int x[N]; };', "line 1, column 18: found 'N', which is not an integer constant"],
    [
      'struct a { int x[sizeof(int) * 1.5]; };',
      "line 1, column 32: found the floating constant '1.5', where an integer constant is needed",
    ],
    ['struct a { int x[(char *)0 + 1]; };', "line 1, column 18: found a cast to 'char*', which is not an integer type"],
    ['struct a { int x[1 << 32]; };', 'line 1, column 20: found a shift by 32 of a 32-bit int'],
    [
      'struct a { int x[__builtin_offsetof(struct a, y)]; };',
      "line 1, column 18: found '__builtin_offsetof' of the incomplete type 'struct a'",
    ],
    [
      'struct b { int y; }; struct a { int x[__builtin_offsetof(struct b, z)]; };',
      "line 1, column 68: found 'z', which is no field of 'struct b'",
    ],
    ['struct a { int x[]; int y; };', "line 1, column 21: found a field after the flexible array 'x'"],
    ['struct a { struct b inner; };', "line 1, column 21: found the field 'inner' of the incomplete type 'struct b'"],
    [
      'struct a { struct b inner[2]; };',
      "line 1, column 26: found the array 'inner' of the incomplete type 'struct b'",
    ],
    [
      'struct a { int x : 33; };',
      "line 1, column 16: found a field 'x' that cannot be laid out: bits int: width must be an integer from 0 to 32",
    ],
    [
      'struct a { float f : 3; };',
      "line 1, column 18: found a field 'f' that cannot be laid out: bits: a bitfield's type must be a native integer, bool or enum, not float",
    ],
    ['struct a { int x : -1; };', 'line 1, column 18: found the bitfield width -1'],
    [
      'struct a { __builtin_va_list ap; };',
      "line 1, column 30: found the field 'ap' of the type '__builtin_va_list', which has no layout here",
    ],
    [
      'struct a { int x __attribute__((mode(SF))); };',
      "line 1, column 38: found the machine mode 'SF', which is not an integer mode",
    ],
    [
      'struct a { float x __attribute__((mode(DI))); };',
      "line 1, column 40: found the machine mode 'DI' on 'float', which is not an integer type",
    ],
    [
      'typedef int v3 __attribute__((vector_size(12)));',
      "line 1, column 31: found vector_size(12) of 'int', which is no vector of it",
    ],
    [
      'struct a { int x; }; struct b { __typeof__(y) z; };',
      "line 1, column 44: found 'y' in __typeof__, which is not declared before",
    ],
    [
      'struct a { int x __attribute__((aligned(3))); };',
      'line 1, column 41: found the alignment 3, which is not a power of two',
    ],
    ['struct a { int x; };\nstruct a { int y; };', "line 2, column 10: found a second definition of 'struct a'"],
    ['struct a { int x; };\nunion a { int y; };', "line 2, column 7: found 'union a', but 'a' is the tag of a struct"],
    ['enum a { A };\nstruct s { struct a *p; };', "line 2, column 19: found 'struct a', but 'a' is the tag of an enum"],
    ['struct a { int x; /* open', "line 1, column 19: found a comment that is never closed ('/*' without '*/')"],
    ['struct a { int x;', "line 1, column 18: expected '}' but found the end of the text"],
    [
      'struct a { unsigned signed x; };',
      "line 1, column 12: found an invalid combination of type words 'unsigned signed'",
    ],
    ['struct a { char @x; };', "line 1, column 17: found an unexpected character '@'"],
    ['struct a { int 3x; };', "line 1, column 16: expected a name but found '3x'"],
    ['struct a { int x[3x]; };', "line 1, column 18: found the number '3x', where an integer constant is needed"],
    ['enum e { A, B, A };', "line 1, column 16: found a second declaration of 'A'"],
    ['typedef int A; enum e { A };', "line 1, column 25: found a second declaration of 'A'"],
    ['enum e { A }; typedef int A;', "line 1, column 27: found the typedef 'A', which is an enum constant"],
    ['typedef int t; typedef long t;', "line 1, column 29: found a second typedef 't' of another type"],
    ['enum e { A = 1 / 0 };', "line 1, column 16: found a division by zero '/'"],
    ["enum e { A = 'ab' };", "line 1, column 14: found the character constant 'ab', which is not one character"],
    ["enum e { A = 'ab };", 'line 1, column 14: found a character constant that is never closed'],
    [
      'enum e { A = 0x10000000000000000 };',
      "line 1, column 14: found the integer constant '0x10000000000000000', which no integer type holds",
    ],
    [
      'struct a { int (x)(int); };',
      "line 1, column 17: found a function 'x' as a field; only pointers to functions are taken",
    ],
    ['typedef int fn(int) { return 0; }', "line 1, column 21: found a function body '{' after a typedef"],
    ['struct a { static int x; };', "line 1, column 12: found 'static' in a field"],
    [
      '#pragma pack(3)\nstruct a { int x; };',
      "line 1, column 1: found '#pragma pack' with 3; it takes 1, 2, 4, 8 or 16",
    ],
    ['#pragma pack(pop)', "line 1, column 1: found '#pragma pack(pop)' without a push"],
    ['struct a { int x[4 }; };', "line 1, column 20: expected ']' but found '}'"],
    ['int;', "line 1, column 4: expected a struct, union, enum or typedef declaration but found ';'"],
    ['struct a { enum e x; };', "line 1, column 19: found the field 'x' of the incomplete type 'enum e'"],
    ['struct a { int x : 3 };', "line 1, column 22: expected ';' but found '}'"],
    ['typedef struct a a_t, ;', "line 1, column 23: expected a name but found ';'"],
    ['struct a { char c = 1; };', "line 1, column 19: expected ';' but found '='"],
    ['struct a { int x; int; };', "line 1, column 22: expected a field name but found ';'"],
    [
      'struct a { int x; unsigned long double y; };',
      "line 1, column 19: found an invalid combination of type words 'unsigned long double'",
    ],
  ];
  // gcc takes only an anonymous member defined in place; through a typedef
  // it declares nothing. mingw gcc (-fms-extensions by default) and MSVC
  // take it as an anonymous member, and so does cdef on Windows.
  const typedefMember = 'typedef struct { int a; } T;\nstruct s { T; int b; };';
  if (process.platform === 'win32') assert.strictEqual(cdef(typedefMember)['struct s'].size, 8);
  else cases.push([typedefMember, "line 2, column 13: expected a field name but found ';'"]);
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
        assert.ok(
          error instanceof SyntaxError && /^cdef: line \d+, column \d+: /.test(error.message),
          `${JSON.stringify(variant)}: ${error.stack}`,
        );
      }
    }
  }
});

// A header of this test's own, read by the system preprocessor as include()
// reads one: the error names the header's file, line and column.
const cc = spawnSync('cc', ['--version'], { encoding: 'utf8' }).status === 0;
test("an error in preprocessed text names the header's file, line and column from the line markers", {
  skip: !cc && 'no cc here',
}, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-cdef-'));
  try {
    const header = path.join(dir, 'app.h');
    fs.writeFileSync(
      header,
      '#include <stddef.h>\nstruct ok { size_t n; };\n\nstruct bad {\n  int x;\n    when_t y;\n};\nstruct later { int z; };\n',
    );
    const text = execFileSync('cc', ['-E', '-x', 'c', '-'], { input: `#include "${header}"\n`, encoding: 'utf8' });
    const line = text.split('\n').findIndex((l) => l.includes('when_t')) + 1;
    const message = `cdef: line ${line}, column 5 (${header}:6:5): found an unknown type name 'when_t'`;
    const place = { file: header, line: 6, column: 5 };
    assert.throws(() => cdef(text, { strict: true }), { name: 'SyntaxError', message, ...place });
    const types = cdef(text);
    assert.deepStrictEqual(types.skipped, [{ name: 'struct bad', message, ...place }]);
    assert.deepStrictEqual(
      [types['struct ok'].size, types['struct later'].size, types['struct bad']],
      [8, 4, undefined],
    );
    // Without line markers: the text's own line, as in pasted text.
    const plain = execFileSync('cc', ['-E', '-P', '-x', 'c', '-'], {
      input: `#include "${header}"\n`,
      encoding: 'utf8',
    });
    const plainLine = plain.split('\n').findIndex((l) => l.includes('when_t')) + 1;
    assert.throws(
      () => cdef(plain),
      (error) =>
        !('file' in error) &&
        error.line === plainLine &&
        error.column === 5 &&
        error.message === `cdef: line ${plainLine}, column 5: found an unknown type name 'when_t'`,
    );
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('cdef skips each declaration it cannot take, lists why, and keeps the rest', () => {
  const text = `struct a { int x; };
struct b { foo_t y; };
typedef struct { struct inner { int i; } in; bar_t z; } T;
enum e { E0, E1 = nope };
int f(int x) { return (x]; }
enum m { M = 1 } __attribute__((mode(TI)));
typedef int (*callback)(baz_t);
typedef qux_t (*handler)(int);
struct c { struct a a; int w[sizeof(struct a)]; };`;
  const types = cdef(text, { strict: false });
  // What a skipped declaration declared is taken back, nested tags and enum
  // constants too; the constructors' own refusals are skipped as well.
  assert.deepStrictEqual(Object.keys(types), ['struct a', 'callback', 'struct c']);
  assert.strictEqual(types['struct c'].size, 20);
  assert.deepStrictEqual(
    types.skipped.map(({ name, message }) => [name, message]),
    [
      ['struct b', "cdef: line 2, column 12: found an unknown type name 'foo_t'"],
      ['T', "cdef: line 3, column 46: found an unknown type name 'bar_t'"],
      ['enum e', "cdef: line 4, column 19: found 'nope', which is not an integer constant"],
      ['f', "cdef: line 5, column 25: found ']' where ')' closes the '(' of line 5"],
      ['enum m', 'cdef: line 6, column 1: enum m: the base type must be an integer type'],
      ['handler', "cdef: line 8, column 9: found an unknown type name 'qux_t'"],
    ],
  );
  assert.ok(Object.isFrozen(types.skipped) && types.skipped.every(Object.isFrozen));
  assert.strictEqual(types[Symbol.for('bytewell.cdef.skipped')], types.skipped);
  assert.ok(!Object.keys(types).includes('skipped'));
  // A declaration named 'skipped' wins; the list is under the symbol alone.
  const named = cdef('enum { skipped = 7 }; struct s { foo_t x; };', { strict: false });
  assert.strictEqual(named.skipped, 7);
  assert.deepStrictEqual(
    named[Symbol.for('bytewell.cdef.skipped')].map((s) => s.name),
    ['struct s'],
  );
  // Strictly, the first of them is thrown; the cache keeps the two apart.
  assert.throws(() => cdef(text, { strict: true }), { name: 'SyntaxError', message: types.skipped[0].message });
  assert.throws(() => cdef(text), { name: 'SyntaxError', message: types.skipped[0].message });
  assert.deepStrictEqual(cdef('struct a { int x; };').skipped, []);
  assert.throws(() => cdef(text, { strict: 'yes' }), {
    name: 'TypeError',
    message: 'cdef: strict must be true or false',
  });
});

test('cdef throws the first error when no declaration of the text is taken, strict or not', () => {
  const cases = [
    ['struct b { foo_t y; };', "cdef: line 1, column 12: found an unknown type name 'foo_t'", SyntaxError],
    [
      '#pragma pack(push, 1)\nstruct b { foo_t y; };\nstruct c { bar_t z; };\n#pragma pack(pop)',
      "cdef: line 2, column 12: found an unknown type name 'foo_t'",
      SyntaxError,
    ],
    ['enum m { M = 1 } __attribute__((mode(TI)));', 'enum m: the base type must be an integer type', TypeError],
    // '#pragma pack' not applied would lay out every later struct wrongly.
    [
      'struct a { int x; };\n#pragma pack(pop)\nstruct b { int y; };',
      "cdef: line 2, column 1: found '#pragma pack(pop)' without a push",
      SyntaxError,
    ],
  ];
  for (const [text, message, type] of cases) {
    for (const strict of [undefined, true, false]) {
      assert.throws(
        () => cdef(text, { strict }),
        (error) => error.constructor === type && error.message === message,
        text,
      );
    }
  }
});

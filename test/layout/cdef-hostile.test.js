'use strict';
// cdef under hostile input: only its documented errors (a SyntaxError,
// TypeError or RangeError naming the place), no lookup through
// Object.prototype, nesting limits reported at the token, sizes bounded as
// gcc bounds them, and layouts and constants as gcc gives them.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const layout = require('../../lib/layout');

const { cdef, read, write, view, typeOf } = layout;
const gcc = spawnSync('gcc', ['--version']).status === 0;
const onLinuxX64 = process.platform === 'linux' && process.arch === 'x64';

// Either a result or one of the documented errors, with its place.
function outcome(text) {
  try {
    return { result: cdef(text) };
  } catch (error) {
    assert.ok(
      error instanceof SyntaxError || error instanceof TypeError || error instanceof RangeError,
      `${JSON.stringify(text)}: ${error.stack}`,
    );
    assert.match(error.message, /^cdef: line \d+, column \d+/, JSON.stringify(text));
    return { error };
  }
}

test('names Object.prototype has are names like any other', () => {
  for (const name of ['constructor', 'toString', '__proto__', 'valueOf', 'hasOwnProperty', 'isPrototypeOf']) {
    for (const text of [`${name} x;`, `struct s { ${name} t; };`, `typedef ${name} t;`]) {
      const { error } = outcome(text);
      assert.ok(error, text);
      assert.match(error.message, new RegExp(`unknown type name '${name}'|expected`), text);
    }
    const result = cdef(`typedef int ${name}; enum e { ${name}_ = 1 }; struct ${name} { ${name} ${name}; };`);
    assert.deepStrictEqual(Object.keys(result), [name, 'enum e', `${name}_`, `struct ${name}`]);
    assert.strictEqual(result[name].size, 4);
  }
  const result = cdef('enum e { __proto__ = 3, toString = 4 };');
  assert.strictEqual(Object.getPrototypeOf(result), null);
  assert.strictEqual(result.valueOf, undefined, 'no inherited name');
  assert.strictEqual(Object.getOwnPropertyDescriptor(result, '__proto__').value, 3);
  assert.strictEqual(Object.getPrototypeOf(result['enum e'].values), null);
  assert.deepStrictEqual(Object.entries(result['enum e'].values), [
    ['__proto__', 3],
    ['toString', 4],
  ]);
  // Macros too.
  const macros = cdef('#define __proto__ 7\n#define constructor 8\nint x;');
  assert.deepStrictEqual([Object.getOwnPropertyDescriptor(macros, '__proto__').value, macros.constructor], [7, 8]);
});

test('views, read and write of odd names and of structs with no named field', () => {
  const buffer = Buffer.alloc(16);
  // Only unnamed bitfields: codecs that have no field to read.
  const nb = cdef('struct nb { int : 3; };')['struct nb'];
  assert.deepStrictEqual(read(nb, buffer), {});
  write(nb, buffer, 0, {});
  assert.throws(() => write(nb, buffer, 0, { x: 1 }), TypeError);
  assert.strictEqual(JSON.stringify(view(nb, buffer)), '{}');
  // A union's pointer member named as a method of every object.
  for (const name of ['toString', 'constructor', 'valueOf']) {
    const u = cdef(`union u { int *${name}; int x; };`)['union u'];
    write(u, buffer, 0, { x: 5 });
    assert.strictEqual(read(u, buffer).x, 5);
  }
  // An enumerable key on Object.prototype is not the value's.
  const s = cdef('struct s { int x; };')['struct s'];
  Object.prototype.polluted = 1;
  try {
    write(s, buffer, 0, { x: 9 });
    assert.strictEqual(read(s, buffer).x, 9);
  } finally {
    delete Object.prototype.polluted;
  }
  // A field named toJSON: the data is still there to serialize.
  const j = cdef('struct j { int toJSON; int y; };')['struct j'];
  write(j, buffer, 0, { toJSON: 1, y: 2 });
  assert.strictEqual(JSON.stringify(read(j, buffer)), '{"toJSON":1,"y":2}');
  assert.strictEqual(view(j, buffer).toJSON, 1);
  // '$' in tags and fields.
  const d = cdef('struct a$b { struct a$b *n$; int $x; }; struct a_b { char c; };');
  assert.deepStrictEqual(Object.keys(d), ['struct a$b', 'struct a_b']);
  assert.strictEqual(d['struct a$b'].size, 16);
  write(d['struct a$b'], buffer, 0, { $x: 3 });
  assert.strictEqual(view(d['struct a$b'], buffer).$x, 3);
});

test('nesting past the limit is an error at the token that passes it', () => {
  const n = 1100;
  const cases = [
    [`int a[${'('.repeat(n)}1${')'.repeat(n)}];`, 1],
    [`int a[${'sizeof '.repeat(n)}1];`, 1],
    [`int a[${'- '.repeat(n)}1];`, 1],
    [`int a[${'(int)'.repeat(n)}1];`, 1],
    [`int a[${'1?'.repeat(n)}1${':1'.repeat(n)}];`, 1],
    [`struct s {${'union {'.repeat(n)}int x;${'};'.repeat(n)}};`, 1],
    [`typedef int ${'('.repeat(n)}*p${')'.repeat(n)};`, 1],
    [`#define M0 1\n${Array.from({ length: n }, (_, i) => `#define M${i + 1} M${i}`).join('\n')}\nint a[M${n}];`, null],
  ];
  for (const [text, line] of cases) {
    const { error } = outcome(text);
    assert.ok(error instanceof SyntaxError, text.slice(0, 40));
    assert.match(error.message, /levels of nesting|nested deeper/, text.slice(0, 40));
    if (line !== null) assert.strictEqual(error.line, line);
    assert.ok(error.column > 1);
    // Half as deep is read.
    const half = text.replaceAll(/[(]{1100}/g, '('.repeat(500)).replaceAll(/[)]{1100}/g, ')'.repeat(500));
    if (half !== text) assert.ok(outcome(half).result, text.slice(0, 40));
  }
  // Depths gcc reads are read.
  for (const text of [
    `int a[${'('.repeat(512)}1${')'.repeat(512)}];`,
    `int a[${'sizeof '.repeat(512)}1];`,
    `#define M0 1\n${Array.from({ length: 256 }, (_, i) => `#define M${i + 1} M${i}`).join('\n')}\nint a[M256];`,
    `struct s {${'union {'.repeat(512)}int x;${'};'.repeat(512)}};`,
  ]) {
    assert.ok(outcome(text).result, text.slice(0, 40));
  }
});

test('sizes past PTRDIFF_MAX, or past 2^53 - 1 bytes, are refused at the declaration', () => {
  for (const [text, options, pattern] of [
    ['struct big { char a[2147483647][2147483647]; char b; int c; };', {}, /past 2\^53 - 1 bytes/],
    ['struct big { char a[2147483647][2147483647]; char b; int c; };', { target: 'wasm32' }, /PTRDIFF_MAX/],
    ['struct b { char a[1073741824]; char c[1073741824]; };', { target: 'wasm32' }, /struct of 2147483648 bytes/],
    ['int a[sizeof(char[2147483647][2147483647][2147483647])];', {}, /array of \d+ bytes/],
    ['typedef char v __attribute__((vector_size(1ULL << 60)));', {}, /vector of \d+ bytes/],
  ]) {
    assert.throws(
      () => cdef(text, options),
      (error) => error instanceof SyntaxError && pattern.test(error.message),
    );
  }
  // The largest a 32-bit target lays out.
  assert.strictEqual(
    cdef('struct b { char a[1073741823]; char c[1073741824]; };', { target: 'wasm32' })['struct b'].size,
    2 ** 31 - 1,
  );
  for (const text of ['enum e { A = 1e400 };', 'enum e { A = 99999999999999999999999999999999999999999 };']) {
    assert.ok(outcome(text).error, text);
  }
});

// Declarations and what gcc says of them: a layout, constants, or an
// error. cdef's answers become static assertions gcc must pass.
const GCC_CASES = [
  ['typedef int __attribute__((aligned(16))) __attribute__((aligned(4))) T;', ['T']],
  ['typedef int __attribute__((aligned(4), aligned(16))) T;', ['T']],
  ['struct s { int x __attribute__((aligned(16))) __attribute__((aligned(4))); };', ['struct s']],
  ['struct __attribute__((aligned(16), aligned(4))) s { int x; };', ['struct s']],
  ['struct __attribute__((aligned(4))) s { int x; } __attribute__((aligned(32)));', ['struct s']],
  ['struct s { char c; int x __attribute__((packed, mode(DI))); };', ['struct s']],
  ['struct s { char c; int x __attribute__((mode(DI), packed)); };', ['struct s']],
  ['typedef int __attribute__((mode(DI))) T;', ['T']],
  ["enum { A = L'\\xFFFFFFFF', B = L'\\x7FFFFFFF', C = u'\\xFFFF', D = U'\\xFFFFFFFF' };", ['A', 'B', 'C', 'D']],
  ["enum { A = u'a' - 98, B = U'a' - 98 > 0, C = '\\377', D = '\\n' };", ['A', 'B', 'C', 'D']],
  ['typedef char V __attribute__((vector_size(16)));', ['V']],
  ['typedef char V __attribute__((vector_size(64)));', ['V']],
  ['typedef int V __attribute__((vector_size(1 << 20)));', ['V']],
  [
    'typedef char V __attribute__((vector_size(64))); struct s { char c; V v; }; struct t { char c; struct s x; };',
    ['struct t'],
  ],
  ['typedef float V __attribute__((vector_size(8)));', ['V']],
  ['struct s { char c; int v __attribute__((vector_size(32))); };', ['struct s']],
  ['typedef int V __attribute__((vector_size(12)));', null],
  ['typedef char V __attribute__((vector_size(0x300000000)));', null],
  ['enum E { A = 0xFFFFFFFFFFFFFFFF };', ['enum E', 'A']],
  ['enum E { A = 0xFFFFFFFF, B };', null],
  ['enum E { A = 2147483647, B };', null],
  ['enum E { A = 4294967295, B };', ['enum E', 'A', 'B']],
  ['enum E { A = (short)32767, B, C = (unsigned char)255, D };', ['enum E', 'A', 'B', 'C', 'D']],
  ['enum E { A = -1, B = 0x7FFFFFFFFFFFFFFF };', ['enum E', 'A', 'B']],
  ['enum E { A = 0x7FFFFFFFFFFFFFFF, B };', null],
  ['enum E { A = 0xFFFFFFFFFFFFFFFF, B };', null],
  ['enum { A = 18446744073709551615 + 1 > 0, B = -18446744073709551615 < 0 };', ['A', 'B']],
  ['enum { A = 0x7FFFFFFFFFFFFFFF + 0 < 0, B = -0x8000000000000000 > 0, C = -1 < 0U };', ['A', 'B', 'C']],
  ['enum { A = -1 << 1, B = 1 << 31 >> 31, C = 1U << 31 >> 31, D = (char)300, E = (unsigned char)-1 };', null, true],
  ['union u { int n; char d[]; };', null],
  ['union u { int n; char d[0]; };', ['union u']],
  ['struct s { int n; char d[]; };', ['struct s']],
  ['struct a$b { int x; struct a$b *n; }; typedef struct a$b a$t;', ['struct a$b', 'a$t']],
  ['struct s { int : 3; int x : 5; unsigned : 0; char c; };', ['struct s']],
  ['#pragma pack(push, 4)\nstruct __attribute__((packed)) s { char c; int f : 6; };\n#pragma pack(pop)', ['struct s']],
  ['#pragma pack(push, 2)\nunion __attribute__((packed)) u { char c; int f : 6; };\n#pragma pack(pop)', ['union u']],
  ['union u { int f : 5 __attribute__((aligned(8))); };', ['union u']],
  ['union u { char c; int f : 5 __attribute__((aligned(8))); } __attribute__((packed));', ['union u']],
  ['struct s { char c; int : 5 __attribute__((aligned(8))); };', ['struct s']],
  ['struct s { _Alignas(16) char c; _Alignas(int) short h; };', ['struct s']],
  ['struct s { _Alignas(2) int i; };', null],
];

test('attributes, character constants, vectors, enums and constants as gcc has them', {
  skip: !gcc ? 'no gcc here' : !onLinuxX64 && 'the oracle is gcc for linux-x64',
}, (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-gcc-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'case.c');
  const compile = (source) => {
    fs.writeFileSync(file, source);
    return spawnSync('gcc', ['-fsyntax-only', '-w', '-std=gnu11', file], { encoding: 'utf8' });
  };
  for (const [text, names, allConstants] of GCC_CASES) {
    const { result, error } = outcome(text);
    if (names === null && !allConstants) {
      assert.ok(error, `cdef took what gcc refuses: ${text}`);
      assert.notStrictEqual(compile(text).status, 0, `gcc took it: ${text}`);
      continue;
    }
    assert.ok(result, `cdef refused ${text}: ${error?.message}`);
    const asserted = (allConstants ? Object.keys(result) : names).map((name) => {
      const value = result[name];
      if (typeof value === 'number' || typeof value === 'bigint') {
        return `_Static_assert((${name}) == (${value}${value < 0 ? 'LL' : 'ULL'}) && ((${name}) < 0) == ${value < 0 ? 1 : 0}, "${name}");`;
      }
      // Where a field of it goes, as gcc places it (for a vector, _Alignof
      // says less than that on x64).
      const placed = `__builtin_offsetof(struct { char c; ${name} x; }, x)`;
      return `_Static_assert(sizeof(${name}) == ${value.size} && ${placed} == ${value.align}, "${name}");`;
    });
    const checked = compile(`${text}\n${asserted.join('\n')}\n`);
    assert.strictEqual(checked.status, 0, `gcc disagrees on ${text}:\n${checked.stderr}`);
  }
});

// The fastest of several runs of f(n) and of f(2n), interleaved so that a
// busy machine slows both alike: [once, twice] in milliseconds.
function doubling(f, n) {
  const best = [Infinity, Infinity];
  for (let i = 0; i < 7; i++) {
    for (const [j, size] of [n, 2 * n].entries()) {
      if (global.gc) global.gc();
      const start = process.hrtime.bigint();
      f(size);
      best[j] = Math.min(best[j], Number(process.hrtime.bigint() - start) / 1e6);
    }
  }
  return best;
}

// Twice the input takes at most 2.5 times as long; a measurement that
// misses is made again, four times at most, as a quadratic cost misses
// every time while the collector and the compiler's tiers make a linear one
// miss now and then.
function assertLinear(f, n, what) {
  let once;
  let twice;
  for (let attempt = 0; attempt < 5; attempt++) {
    [once, twice] = doubling(f, n);
    if (twice <= 2.5 * once + 0.5) return;
  }
  assert.fail(`${what}: ${twice.toFixed(2)} ms for twice the input, ${once.toFixed(2)} ms once`);
}

test('every part of the front end takes time linear in its input', () => {
  const safely = (f) => () => {
    try {
      f();
    } catch (error) {
      if (!(error instanceof SyntaxError || error instanceof TypeError)) throw error;
    }
  };
  const inputs = {
    tokens: (n) => `int a[${'1 + '.repeat(n)}1];`,
    comments: (n) => `${'/* c */ // d\n'.repeat(n)}int x;`,
    'an unclosed comment in a pragma': (n) => `#pragma ${'/*x'.repeat(n)}\nint x;`,
    'pragma lines': (n) => `${'#pragma pack(push, 4) /* x */\n#pragma pack(pop)\n'.repeat(n)}int x;`,
    fields: (n) => `struct s { ${Array.from({ length: n }, (_, i) => `int f${i};`).join(' ')} };`,
    'enum constants': (n) => `enum e { ${Array.from({ length: n }, (_, i) => `E${i}`).join(', ')} };`,
    declarators: (n) => `typedef int ${Array.from({ length: n }, (_, i) => `*T${i}`).join(', ')};`,
    'a long name': (n) => `int ${'x'.repeat(n * 8)};`,
    'a long number': (n) => `int a[${'0'.repeat(n * 8)}1];`,
  };
  // A new text each call: the same text again would be a hit of cdef's cache.
  let call = 0;
  for (const [what, make] of Object.entries(inputs)) {
    assertLinear((n) => safely(() => cdef(`${make(n)}\n/* ${call++} */`))(), 20000, what);
  }
  // Type strings.
  const types = {
    'trailing blanks': (n) => `int${' '.repeat(n)}!`,
    'spaced words': (n) => `unsigned${' '.repeat(n)}long${' '.repeat(n)}x`,
    stars: (n) => `int ${'* '.repeat(n)}[`,
  };
  for (const [what, make] of Object.entries(types)) {
    assertLinear((n) => safely(() => typeOf(make(n)))(), 40000, `typeOf, ${what}`);
  }
});

test('positions after a string continued on the next line, and a backslash before CRLF', () => {
  const text = 'char s[sizeof "ab\\\ncd"];\nint x;\nstruct { bad_t y; } z;';
  assert.throws(() => cdef(text), { name: 'SyntaxError', line: 4, column: 10 });
  assert.strictEqual(cdef('enum { N = sizeof "ab\\\r\ncd" };').N, 5);
  assert.deepStrictEqual(Object.keys(cdef('typedef int a; \\\r\ntypedef int b;')), ['a', 'b']);
  assert.throws(() => cdef('int x; \\\r\n\n bad_t q;'), { name: 'SyntaxError', line: 3, column: 2 });
});

test('toKoffi of fields named as Object.prototype members', { skip: !hasKoffi() && 'koffi is not installed' }, () => {
  const koffi = require('koffi');
  const type = cdef('struct protoNamed { int __proto__; int constructor; char toString; };')['struct protoNamed'];
  const made = layout.toKoffi(type, koffi);
  assert.deepStrictEqual(
    ['__proto__', 'constructor', 'toString'].map((name) => koffi.offsetof(made, name)),
    [0, 4, 8],
  );
  assert.strictEqual(koffi.sizeof(made), type.size);
});

function hasKoffi() {
  try {
    require.resolve('koffi');
    return true;
  } catch {
    return false;
  }
}

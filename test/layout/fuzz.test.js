'use strict';
// A fuzzer of the C front end, with a fixed seed and a bounded run:
// declarations made from a grammar, and mutations of them and of the
// reduced cases below. For every input, cdef either gives types that
// read, write, view and generate a module that compiles, or throws one of
// its documented errors with a place; nothing else. The reduced cases it
// (and a review before it) found are kept as a table.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');
const { spawnSync } = require('node:child_process');
const layout = require('../../lib/layout');
const { generate } = require('../../lib/layout/cdef/generate.js');

const { cdef, read, write, view } = layout;
const SEED = 0x5eed2026;
const CASES = 15000;
// The run stops here whatever the count, so that a slow machine stays bounded.
const BUDGET_MS = 20000;

// Reduced cases: each once gave an internal error, a hang, a crash or a
// wrong success.
const CORPUS = [
  'constructor x;',
  'struct s { toString t; };',
  'typedef __proto__ t;',
  'struct nb { int : 3; };',
  'enum e { A = 1e400 };',
  'enum e { A = 99999999999999999999999999999999999999999999999999 };',
  'int a[99999999999999999999999999999999999999999];',
  'struct big { char a[2147483647][2147483647]; char b; int c; };',
  'int a[sizeof(char[2147483647][2147483647][2147483647])];',
  'union u { int *toString; int x; };',
  'union u { int *constructor; long valueOf; };',
  'typedef int __proto__;',
  'enum { __proto__ = 1, hasOwnProperty };',
  '#define __proto__ 3\nint x;',
  'struct a$b { struct a$b *next; };',
  'struct a$b { int x; }; struct a_b { int y; };',
  'enum a$e { A$ };',
  'struct j { int toJSON; };',
  'struct p { int __proto__; };',
  `#pragma ${'/*x'.repeat(2000)}\nint x;`,
  `int a[${'('.repeat(3000)}1${')'.repeat(3000)}];`,
  `struct s {${'union {'.repeat(3000)}int x;${'};'.repeat(3000)}};`,
  `#define M0 1\n${Array.from({ length: 3000 }, (_, i) => `#define M${i + 1} M${i}`).join('\n')}\nint a[M3000];`,
  'typedef int __attribute__((aligned(16))) __attribute__((aligned(4))) T;',
  "enum { A = L'\\xFFFFFFFF' };",
  "enum { A = u'\\x1FFFF' };",
  'typedef char v __attribute__((vector_size(0x300000000)));',
  'typedef char v __attribute__((vector_size(1ULL << 62)));',
  'enum { A = 0x7FFFFFFFFFFFFFFF, B };',
  'union u { int n; char d[]; };',
  'enum { A = 1 << 63 };',
  'enum { A = 1ULL << 64 };',
  'enum { A = -1 / 0 };',
  'enum { A = 0 ? 1 / 0 : 2 };',
  'struct s { int x : 65; };',
  'struct s { int x : -1; };',
  'struct s { char c[-1]; };',
  'typedef int t __attribute__((aligned(3)));',
  'typedef int t __attribute__((aligned(1 << 30)));',
  'typedef int t __attribute__((mode(XX)));',
  'struct s { int x; } __attribute__((aligned(0)));',
  'char s[sizeof "a\\\nb"];',
  'int x; \\\r\nint y;',
  '"unterminated',
  "'",
  '/* open',
  '#define',
  '#pragma pack(push, 3)',
  '#pragma pack(pop)',
  'struct s { struct s x; };',
  'struct s; struct s *p; typedef struct s t; t *q;',
  'typedef int f(int); f g[2];',
  '__typeof__(x) y;',
  '_Static_assert(1, "x"',
  'struct { int a; } x = { 1, { 2 } };',
  'int (*(*p)[3])(void);',
  'enum { A = sizeof(struct { int x; }) };',
  'enum { A = __builtin_offsetof(struct { int x[4]; }, x[1000000000000]) };',
  'struct s { int a; }; enum { B = __builtin_offsetof(struct s, b) };',
  'typedef long double ld; struct s { ld x; _Complex double z; __int128 i; };',
  'enum a$;',
  "enum { A = L'\\x' };",
  'char s[sizeof "\\x"];',
  'enum e; typedef enum e *p; struct s { enum e *q; };',
];

// mulberry32
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const NAMES = [
  'a',
  'b',
  'x',
  'toString',
  '__proto__',
  'constructor',
  'valueOf',
  'toJSON',
  'a$b',
  '$',
  'then',
  'length',
];
const SCALARS = [
  'char',
  'signed char',
  'unsigned char',
  'short',
  'unsigned short',
  'int',
  'unsigned',
  'long',
  'unsigned long long',
  'float',
  'double',
  '_Bool',
  'int *',
  'char *',
  'void *',
  'long double',
  '__int128',
];
const ATTRIBUTES = [
  '',
  '',
  '',
  '__attribute__((packed))',
  '__attribute__((aligned(8)))',
  '__attribute__((aligned(2), aligned(32)))',
  '__attribute__((aligned))',
  '__attribute__((mode(DI)))',
  '__attribute__((vector_size(16)))',
  '__attribute__((packed, mode(SI)))',
];
const EXPRESSIONS = [
  '1',
  '0x10',
  '(2 + 3) * 4',
  'sizeof(int)',
  '_Alignof(long)',
  '1 << 4',
  "'a'",
  "L'\\xFF'",
  '3 ? 4 : 5',
  '-1U >> 28',
  '(unsigned char)300',
  '077',
  '0',
];

function grammar(next) {
  const pick = (list) => list[Math.floor(next() * list.length)];
  let tags = 0;
  const name = () => `${pick(NAMES)}${Math.floor(next() * 4) || ''}`;
  const aggregate = (depth) => {
    const keyword = next() < 0.75 ? 'struct' : 'union';
    const tag = next() < 0.7 ? ` ${pick(['t', 's', 'a$b', 'toString', '__proto__'])}${tags++}` : '';
    const fields = [];
    const count = Math.floor(next() * 6);
    const used = new Set();
    for (let i = 0; i < count; i++) {
      let field = name();
      while (used.has(field)) field += '_';
      used.add(field);
      const roll = next();
      if (roll < 0.15 && depth < 3) fields.push(`${aggregate(depth + 1)} ${field};`);
      else if (roll < 0.25)
        fields.push(`${pick(['int', 'unsigned', 'char', 'long'])} ${field} : ${Math.floor(next() * 9)};`);
      else if (roll < 0.3) fields.push(`int : ${Math.floor(next() * 5)};`);
      else if (roll < 0.45) fields.push(`${pick(SCALARS)} ${field}[${pick(EXPRESSIONS)}];`);
      else fields.push(`${pick(SCALARS)} ${pick(ATTRIBUTES)} ${field} ${pick(ATTRIBUTES)};`);
    }
    return `${keyword} ${pick(ATTRIBUTES)}${tag} { ${fields.join(' ')} } ${pick(ATTRIBUTES)}`;
  };
  const parts = [];
  const count = 1 + Math.floor(next() * 4);
  for (let i = 0; i < count; i++) {
    const roll = next();
    if (roll < 0.5) parts.push(`${aggregate(0)};`);
    else if (roll < 0.7) {
      const constants = Array.from({ length: 1 + Math.floor(next() * 4) }, (_, j) =>
        next() < 0.5 ? `${name()}${j}` : `${name()}${j} = ${pick(EXPRESSIONS)}`,
      );
      parts.push(`enum ${pick(['e', 'a$e', '__proto__'])}${i} { ${constants.join(', ')} };`);
    } else if (roll < 0.85) parts.push(`typedef ${pick(SCALARS)} ${pick(ATTRIBUTES)} ${name()}T${i};`);
    else if (roll < 0.95) parts.push(`#pragma pack(${pick(['push, 1', 'pop', '2', '', 'push'])})\n`);
    else parts.push(`#define ${name()}M${i} ${pick(EXPRESSIONS)}\n`);
  }
  return parts.join('\n');
}

const SPLICES = [
  '(',
  ')',
  '{',
  '}',
  '[',
  ']',
  ';',
  ',',
  '*',
  ':',
  '\\\n',
  '\u2028',
  '/*',
  '*/',
  '"',
  "'",
  '#',
  '$',
  '0x',
  '1e9',
  '__attribute__((',
  'sizeof',
  '\r\n',
  '\0',
  'é',
];

function mutate(text, next) {
  const pick = (list) => list[Math.floor(next() * list.length)];
  let out = text;
  const edits = 1 + Math.floor(next() * 3);
  for (let i = 0; i < edits; i++) {
    const at = Math.floor(next() * (out.length + 1));
    const roll = next();
    if (roll < 0.35) out = out.slice(0, at) + pick(SPLICES) + out.slice(at);
    else if (roll < 0.6) out = out.slice(0, at) + out.slice(at + 1 + Math.floor(next() * 8));
    else if (roll < 0.8) out = out.slice(0, at) + out.slice(at, at + 20) + out.slice(at);
    else out = out.slice(0, at) + pick(NAMES) + out.slice(at);
  }
  return out;
}

// What must hold of one input; a message for each finding.
function check(text) {
  let result;
  try {
    result = cdef(text);
  } catch (error) {
    const documented = error instanceof SyntaxError || error instanceof TypeError || error instanceof RangeError;
    if (!documented || !/^cdef: line \d+, column \d+/.test(error.message)) {
      return `${error.name}: ${error.message.slice(0, 200)}`;
    }
    return null;
  }
  if (Object.getPrototypeOf(result) !== null) return 'a result with a prototype';
  const buffer = Buffer.alloc(256);
  for (const [name, type] of Object.entries(result)) {
    if (typeof type !== 'object') continue;
    if (!(Number.isSafeInteger(type.size) && type.size >= 0)) return `${name}: size ${type.size}`;
    if (type.opaque || type.unlaid || type.kind === 'void' || type.size > buffer.length) continue;
    try {
      const value = read(type, buffer);
      if (value !== null && typeof value === 'object' && !Array.isArray(value) && !ArrayBuffer.isView(value)) {
        write(type, buffer, 0, {});
        JSON.stringify(view(type, buffer));
      }
    } catch (error) {
      return `${name}: ${error.name}: ${error.message.slice(0, 200)}`;
    }
  }
  try {
    const { cjs } = generate(result, [], { from: 'x.h', compiler: 'cc', platform: 'p', moduleName: 'm.js' });
    new vm.Script(cjs);
  } catch (error) {
    if (!/^bytewell-cdef: /.test(error.message)) return `generate: ${error.name}: ${error.message.slice(0, 200)}`;
  }
  return null;
}

test('the reduced cases give results or documented errors', () => {
  const findings = [];
  for (const text of CORPUS) {
    const found = check(text);
    if (found) findings.push(`${JSON.stringify(text.slice(0, 80))}: ${found}`);
  }
  assert.deepStrictEqual(findings, []);
});

test('a bounded run of made and mutated declarations finds nothing', () => {
  const next = random(SEED);
  const started = Date.now();
  const findings = [];
  let run = 0;
  for (; run < CASES && Date.now() - started < BUDGET_MS; run++) {
    const base = next() < 0.3 ? CORPUS[Math.floor(next() * CORPUS.length)] : grammar(next);
    const text = next() < 0.5 ? mutate(base, next) : base;
    const found = check(text);
    if (found) findings.push(`${JSON.stringify(text)}: ${found}`);
    if (findings.length >= 5) break;
  }
  assert.deepStrictEqual(findings, [], `after ${run} cases`);
});

// Layouts made from a grammar of fields, bitfields, attributes, vectors and
// '#pragma pack', against gcc: every size, alignment and field offset cdef
// gives is a static assertion gcc must pass, in one translation unit.
const LAYOUT_SCALARS = [
  'char',
  'signed char',
  'unsigned char',
  'short',
  'unsigned short',
  'int',
  'unsigned',
  'long',
  'long long',
  'unsigned long long',
  'float',
  'double',
  '_Bool',
  'int *',
  'long double',
  '__int128',
];
const FIELD_ATTRIBUTES = [
  '',
  '',
  '',
  '',
  '__attribute__((packed))',
  '__attribute__((aligned(8)))',
  '__attribute__((aligned(2), aligned(32)))',
  '__attribute__((aligned))',
  '__attribute__((aligned(1)))',
];
const TYPE_ATTRIBUTES = [
  '',
  '',
  '',
  '__attribute__((packed))',
  '__attribute__((aligned(8)))',
  '__attribute__((aligned(16), aligned(4)))',
  '__attribute__((aligned(4)))',
];

function layoutText(next) {
  const pick = (list) => list[Math.floor(next() * list.length)];
  // Typedefs that raise or lower the alignment of a 64-bit integer.
  const lines = [1, 2, 4, 8, 16, 32].map((n) => `typedef long long __attribute__((aligned(${n}))) AT${n};`);
  let tags = 0;
  let pushed = 0;
  const aggregate = (depth) => {
    const keyword = next() < 0.8 ? 'struct' : 'union';
    const tag = `T${tags++}`;
    const fields = [];
    const count = 1 + Math.floor(next() * 6);
    for (let i = 0; i < count; i++) {
      const roll = next();
      if (roll < 0.12 && depth < 2) fields.push(`${aggregate(depth + 1)} f${i};`);
      else if (roll < 0.3) {
        const type = pick(['int', 'unsigned', 'char', 'long long', 'short', 'unsigned char']);
        fields.push(`${type} f${i} : ${1 + Math.floor(next() * 7)};`);
      } else if (roll < 0.35) fields.push(`${pick(['int', 'char', 'long long'])} : ${Math.floor(next() * 4)};`);
      else if (roll < 0.5) fields.push(`${pick(LAYOUT_SCALARS)} f${i}[${1 + Math.floor(next() * 5)}];`);
      else if (roll < 0.62) {
        fields.push(
          pick([
            `int f${i} __attribute__((vector_size(${pick([8, 16, 32])})));`,
            `_Alignas(${pick([16, 32])}) ${pick(LAYOUT_SCALARS)} f${i};`,
            `AT${pick([1, 2, 4, 8, 16, 32])} f${i};`,
            `struct { int a${i}; char b${i} : 3; } __attribute__((${pick(['packed', 'aligned(4)', 'aligned(16)'])}));`,
            `union { short u${i}; long long v${i} : 9; };`,
            `enum __attribute__((packed)) { E${tag}_${i} = ${pick([1, 300, 70000])} } f${i};`,
            `int f${i} : 5 __attribute__((aligned(${pick([1, 2, 8])})));`,
            `int : 5 __attribute__((aligned(${pick([2, 8])})));`,
            `_Atomic ${pick(['char', 'short', 'long long', 'int'])} f${i};`,
            `int __attribute__((mode(${pick(['QI', 'HI', 'SI', 'DI'])}))) f${i};`,
            'long : 0;',
            'char : 0;',
          ]),
        );
      } else fields.push(`${pick(LAYOUT_SCALARS)} f${i} ${pick(FIELD_ATTRIBUTES)};`);
    }
    lines.push(`${keyword} ${pick(TYPE_ATTRIBUTES)} ${tag} { ${fields.join(' ')} } ${pick(TYPE_ATTRIBUTES)};`);
    return `${keyword} ${tag}`;
  };
  for (let i = 0; i < 150; i++) {
    if (next() < 0.15) {
      lines.push(`#pragma pack(${pick(['push, 1', 'push, 2', 'push, 4'])})`);
      pushed++;
    }
    aggregate(0);
    if (pushed > 0 && next() < 0.5) {
      lines.push('#pragma pack(pop)');
      pushed--;
    }
  }
  // None left open, so that the assertions after the text are laid out plainly.
  for (; pushed > 0; pushed--) lines.push('#pragma pack(pop)');
  return lines.join('\n');
}

// The compilers that lay out each target as its platform does.
const COMPILERS = [
  { target: undefined, cc: 'gcc', here: process.platform === 'linux' && process.arch === 'x64' },
  { target: 'linux-arm64', cc: 'aarch64-linux-gnu-gcc', here: true },
  { target: 'win32-x64', cc: 'x86_64-w64-mingw32-gcc', here: true },
  ...['darwin-x64', 'darwin-arm64', 'wasm32'].map((target) => ({
    target,
    cc: 'clang',
    flags: [
      `--target=${{ 'darwin-x64': 'x86_64-apple-darwin', 'darwin-arm64': 'arm64-apple-darwin' }[target] ?? target}`,
    ],
    here: true,
  })),
];
for (const { target, cc, flags = [], here } of COMPILERS) {
  const present = spawnSync(cc, ['--version']).status === 0;
  test(`layouts made from a grammar are those ${[cc, ...flags].join(' ')} gives`, {
    skip: !present ? `no ${cc} here` : !here && 'gcc for linux-x64',
  }, (t) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-fuzz-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    for (const seed of [SEED, SEED + 1, SEED + 2]) {
      const text = layoutText(random(seed));
      const types = cdef(text, target === undefined ? {} : { target });
      const asserts = [];
      for (const [name, type] of Object.entries(types)) {
        if (typeof type !== 'object') continue;
        const placed = `__builtin_offsetof(struct { char c; ${name} x; }, x)`;
        asserts.push(`_Static_assert(sizeof(${name}) == ${type.size} && ${placed} == ${type.align}, "${name}");`);
        for (const field of type.fields) {
          if (field.name === null || field.bitWidth !== undefined) continue;
          const at = `__builtin_offsetof(${name}, ${field.name})`;
          asserts.push(`_Static_assert(${at} == ${field.offset}, "${name}.${field.name}");`);
        }
      }
      const file = path.join(dir, `layouts-${seed}.c`);
      fs.writeFileSync(file, `${text}\n${asserts.join('\n')}\n`);
      const result = spawnSync(cc, [...flags, '-fsyntax-only', '-w', file], { encoding: 'utf8' });
      const failed = result.stderr.match(/static_?assert(?:ion)? failed[^\n]*/g) || [];
      assert.strictEqual(result.status, 0, `seed ${seed}: ${failed.slice(0, 10).join(', ') || result.stderr}`);
    }
  });
}

'use strict';
// Generated modules under hostile input: file names, compiler version
// lines and platform names that try to end a comment or a string reach
// the module only as escaped literals (loading it in a child leaves no
// marker file); C names that are special in JavaScript ('__proto__',
// 'toString', '$') stay data; and the CLI's outputs and arguments.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { runNode, assertCleanExit, root } = require('../support/child.js');
const { cdef } = require('../../lib/layout/cdef/index.js');
const { generate } = require('../../lib/layout/cdef/generate.js');

const bin = path.join(root, 'bin', 'bytewell-cdef.js');
const cc = spawnSync('cc', ['--version']).status === 0;
const skipCli = process.platform === 'win32' ? 'the cc wrappers are shell scripts' : !cc && 'no cc here';

// Runs `require(marker)` of this payload when it escapes into code.
const PAYLOAD = "require('fs').writeFileSync(process.env.MARKER, 'ran')";
const TERMINATORS = ['\n', '\r', '\r\n', '\u2028', '\u2029'];
const HOSTILE = [
  ...TERMINATORS.map((end) => `x${end}${PAYLOAD};//`),
  ...TERMINATORS.map((end) => `<!--${end}${PAYLOAD}${end}-->`),
  `*/${PAYLOAD};/*`,
  `-->${PAYLOAD}`,
  `"${PAYLOAD}"`,
  `'+${PAYLOAD}+'`,
  `\\"+${PAYLOAD}+"\\`,
  `\`+${PAYLOAD}+\``,
  `\${${PAYLOAD}}`,
  `\\u2028${PAYLOAD}`,
];

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-hostile-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.mkdirSync(path.join(dir, 'node_modules'));
  fs.symlinkSync(root, path.join(dir, 'node_modules', 'bytewell'), 'dir');
  // A project has its package.json (Deno imports packages only within one).
  fs.writeFileSync(path.join(dir, 'package.json'), '{ "private": true }\n');
  return dir;
}

// Loads the CommonJS and ES modules in a child; what it prints.
async function load(dir, cjs, mjs, check = '') {
  const marker = path.join(dir, 'marker');
  const child = path.join(dir, 'child.js');
  fs.writeFileSync(
    child,
    `const assert = require('node:assert');
     const types = require(${JSON.stringify(cjs)});
     import(${JSON.stringify(mjs)}).then(({ default: esm }) => {
       assert.deepStrictEqual(Reflect.ownKeys(esm), Reflect.ownKeys(types));
       ${check}
       console.log('loaded');
     });`,
  );
  const result = await runNode({ cwd: dir, env: { MARKER: marker }, file: child });
  assertCleanExit(result, 'generated module');
  assert.strictEqual(result.stdout, 'loaded\n');
  assert.ok(!fs.existsSync(marker), 'the payload ran');
}

// Every character of generated text is printable ASCII or a newline.
function assertPlain(text) {
  const odd = text.match(/[^\n\x20-\x7e]/u);
  assert.strictEqual(odd, null, `found ${JSON.stringify(odd?.[0])} in the generated text`);
}

test('file names, compiler lines and platforms reach a generated module only as literals', async (t) => {
  const dir = tempDir(t);
  const types = cdef('struct point { int x; int y; }; enum color { RED, GREEN };');
  const slots = ['from', 'compiler', 'platform', 'moduleName'];
  let n = 0;
  for (const text of HOSTILE) {
    const made = { from: '<a.h>', compiler: 'cc 1', platform: 'linux-x64', moduleName: 'm.js' };
    for (const slot of slots) made[slot] = text;
    const { cjs, esm, dts } = generate(types, [], made);
    for (const out of [cjs, esm, dts]) assertPlain(out);
    // The first line gives the text back, as JSON literals.
    const literals = cjs
      .split('\n')[0]
      .match(/"(?:[^"\\]|\\.)*"/g)
      .map((quoted) => JSON.parse(quoted));
    assert.deepStrictEqual(literals, [text, text, text]);
    const cjsFile = path.join(dir, `m${n}.js`);
    const mjsFile = path.join(dir, `m${n}.mjs`);
    n++;
    fs.writeFileSync(cjsFile, cjs);
    fs.writeFileSync(mjsFile, esm);
    await load(dir, cjsFile, mjsFile, "assert.strictEqual(types['struct point'].size, 8);");
  }
  // A module made elsewhere names its platform in the load error, as text.
  const made = { from: 'a.h', compiler: 'cc', platform: HOSTILE[3], moduleName: HOSTILE[0] };
  const other = generate(types, [], made).cjs.replace('["struct point", 8, 4]', '["struct point", 16, 4]');
  const file = path.join(dir, 'other.js');
  fs.writeFileSync(file, other);
  assert.throws(
    () => require(file),
    (error) => error.message.startsWith(`${HOSTILE[0]}: made for ${HOSTILE[3]}, `),
  );
  assert.ok(!fs.existsSync(path.join(dir, 'marker')));
});

test('names special in JavaScript stay data in generated modules', async (t) => {
  const dir = tempDir(t);
  const texts = [
    'typedef int __proto__; enum e { toString = 3, constructor = 4, valueOf };',
    'enum e { __proto__ = 7, hasOwnProperty }; struct s { int __proto__; int toJSON; };',
    '#define __proto__ 5\n#define toString 6\nstruct toString { int constructor; };',
    'struct a$b { struct a$b *next; int $x; }; struct a_b { char c; }; enum $e { $A = 1 }; typedef struct a$b a$t;',
  ];
  let n = 0;
  for (const text of texts) {
    const types = cdef(text);
    const { cjs, esm, dts } = generate(types, [], { from: 'x.h', compiler: 'cc', platform: 'p', moduleName: 'm' });
    const interfaces = [...dts.matchAll(/^interface (\S+) \{/gm)].map((match) => match[1]);
    assert.strictEqual(new Set(interfaces).size, interfaces.length, `one interface per C type: ${interfaces}`);
    const cjsFile = path.join(dir, `names${n}.js`);
    const mjsFile = path.join(dir, `names${n}.mjs`);
    n++;
    fs.writeFileSync(cjsFile, cjs);
    fs.writeFileSync(mjsFile, esm);
    // The same names, values, sizes and enum constants as cdef's result.
    const expected = Object.entries(types).map(([name, value]) =>
      typeof value === 'object'
        ? [name, value.size, value.align, value.values ? Object.entries(value.values) : null]
        : [name, value],
    );
    await load(
      dir,
      cjsFile,
      mjsFile,
      `assert.strictEqual(Object.getPrototypeOf(types), null);
       const got = Object.entries(types).map(([name, value]) =>
         typeof value === 'object'
           ? [name, value.size, value.align, value.values ? Object.entries(value.values) : null]
           : [name, value]);
       assert.deepStrictEqual(got, ${JSON.stringify(expected)});`,
    );
  }
  // Two tags that differ only by '$' and '_' give two interfaces.
  const { dts } = generate(cdef(texts[3]), [], { from: 'x', compiler: 'c', platform: 'p', moduleName: 'm' });
  assert.match(dts, /^interface Struct_a\$bView \{/m);
  assert.match(dts, /^interface Struct_a_bView \{/m);
});

// A cc that answers --version with `version` and runs cc for the rest.
function wrapper(dir, version) {
  const file = path.join(dir, 'wrapped-cc');
  fs.writeFileSync(
    file,
    `#!/bin/sh\nif [ "$1" = "--version" ]; then printf '%s\\n' ${shellQuote(version)}; exit 0; fi\nexec cc "$@"\n`,
  );
  fs.chmodSync(file, 0o755);
  return file;
}
const shellQuote = (text) => `'${text.replace(/'/g, "'\\''")}'`;

function cli(dir, args) {
  return spawnSync(process.execPath, [bin, ...args], { cwd: dir, encoding: 'utf8' });
}

test('bytewell-cdef: a header named to break out and a cc whose version line does, run nothing', {
  skip: skipCli,
}, async (t) => {
  const dir = tempDir(t);
  for (const [i, end] of ['\u2028', '\u2029'].entries()) {
    const name = `x${end}${PAYLOAD.replace(/\//g, '')}<!--${i}.h`;
    fs.writeFileSync(path.join(dir, name), 'struct s { int a; char b; };\n');
    const cc = wrapper(dir, `gcc 1${end}${PAYLOAD}; /* */ -->`);
    const result = cli(dir, ['--cc', cc, name, '-o', `out${i}.js`]);
    assert.strictEqual(result.status, 0, result.stderr);
    for (const file of [`out${i}.js`, `out${i}.mjs`, `out${i}.d.ts`, `out${i}.d.mts`]) {
      assertPlain(fs.readFileSync(path.join(dir, file), 'utf8'));
    }
    await load(dir, path.join(dir, `out${i}.js`), path.join(dir, `out${i}.mjs`));
  }
  // A name with a character that ends a line in C is refused before cc.
  const name = `x\r${PAYLOAD}.h`;
  fs.writeFileSync(path.join(dir, name), 'int x;\n');
  const result = cli(dir, [name, '-o', 'cr.js']);
  assert.strictEqual(result.status, 1);
  assert.match(result.stderr, /^bytewell-cdef: ".*" is not a header name or a file path/);
  assert.ok(!fs.existsSync(path.join(dir, 'cr.js')));
});

test('bytewell-cdef: -o x.cjs writes x.d.cts, and names are told from files by syntax or --', {
  skip: skipCli,
}, (t) => {
  const dir = tempDir(t);
  fs.writeFileSync(
    path.join(dir, 'decls.h'),
    'typedef unsigned size_t; struct s { size_t n; }; struct t { char c; };\n',
  );
  // A file whose name is also a name to keep.
  fs.writeFileSync(path.join(dir, 'size_t'), 'this is no C\n');
  let result = cli(dir, ['decls.h', 'size_t', 'struct t', '-o', 'a.cjs']);
  assert.strictEqual(result.status, 0, result.stderr);
  const written = fs.readdirSync(dir).filter((file) => file.startsWith('a.'));
  assert.deepStrictEqual(written.sort(), ['a.cjs', 'a.d.cts', 'a.d.mts', 'a.mjs']);
  assert.match(fs.readFileSync(path.join(dir, 'a.d.mts'), 'utf8'), /require\("\.\/a\.cjs"\)/);
  const a = require(path.join(dir, 'a.cjs'));
  assert.deepStrictEqual(Object.keys(a), ['size_t', 'struct t']);

  // After '--' every argument is a name; before it, every one is a file.
  fs.writeFileSync(path.join(dir, 'types'), 'struct u { short h; };\n');
  result = cli(dir, ['types', '--', 'struct u', '-o', 'b.js']);
  assert.strictEqual(result.status, 0, result.stderr);
  assert.deepStrictEqual(Object.keys(require(path.join(dir, 'b.js'))), ['struct u']);
  // Without '--', 'types' is a name, and there is no file.
  result = cli(dir, ['types', 'struct u', '-o', 'c.js']);
  assert.strictEqual(result.status, 1);
  assert.match(result.stderr, /^bytewell-cdef: expected a header or a declaration file/);
});

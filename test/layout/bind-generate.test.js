'use strict';
// bytewell-cdef --library: a module of a header's types, constants and
// functions that drives the system zlib with no compiler at run time, its
// subset by --functions, its declarations under tsc --strict, and its
// refusal to load on another platform than its target.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { runNode, assertCleanExit } = require('../support/child');

const root = path.join(__dirname, '..', '..');
const bin = path.join(root, 'bin', 'bytewell-cdef.js');
const koffiDir = fs.existsSync(path.join(root, 'node_modules', 'koffi'))
  ? path.join(root, 'node_modules', 'koffi')
  : null;
const skip =
  process.platform !== 'linux' || process.arch !== 'x64'
    ? "the headers are glibc's on x64"
    : !koffiDir
      ? 'koffi is not installed'
      : process.env.BYTEWELL_SANITIZER_RUN &&
        'the sanitizer runtime refuses RTLD_DEEPBIND, which the system zlib needs here';

function project(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-bound-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.mkdirSync(path.join(dir, 'node_modules'));
  fs.symlinkSync(root, path.join(dir, 'node_modules', 'bytewell'), 'dir');
  // A project has its package.json (Deno imports packages only within one).
  fs.writeFileSync(path.join(dir, 'package.json'), '{ "private": true }\n');
  fs.symlinkSync(koffiDir, path.join(dir, 'node_modules', 'koffi'), 'dir');
  return dir;
}

// Runs `source` as a file of the project, so that './zlib.js' is its own.
function inside(dir, source) {
  const file = path.join(dir, `child-${Math.random().toString(36).slice(2)}.js`);
  fs.writeFileSync(file, source);
  return runNode({ file, cwd: dir });
}

function generate(dir, args) {
  const result = spawnSync(process.execPath, [bin, ...args], { cwd: dir, encoding: 'utf8' });
  assert.strictEqual(result.status, 0, `bytewell-cdef failed: ${result.stderr}`);
}

test('a generated zlib module deflates and inflates through its own functions and constants', { skip }, async (t) => {
  const dir = project(t);
  generate(dir, ['<zlib.h>', '--library', 'libz.so.1', '-o', 'zlib.js']);
  for (const file of ['zlib.js', 'zlib.mjs', 'zlib.d.ts', 'zlib.d.mts'])
    assert.ok(fs.existsSync(path.join(dir, file)), file);
  const program = String.raw`
const assert = require('node:assert');
const zlib = require('node:zlib');
const { view, alloc } = require('bytewell/layout');
const z = require('./zlib.js');
const { deflateInit_, deflate, deflateEnd, inflateInit_, inflate, inflateEnd, compressBound, crc32 } = z.functions;
const { ZLIB_VERSION, Z_OK, Z_FINISH, Z_STREAM_END } = z.constants;
const { z_stream } = z.types;
const input = Buffer.from('through a generated module; '.repeat(80));
const packed = Buffer.alloc(compressBound(input.length));
const s = view(z_stream, alloc(z_stream));
assert.strictEqual(deflateInit_(s, 6, ZLIB_VERSION, z_stream.size), Z_OK);
Object.assign(s, { next_in: input, avail_in: input.length, next_out: packed, avail_out: packed.length });
assert.strictEqual(deflate(s, Z_FINISH), Z_STREAM_END);
const size = Number(s.total_out);
assert.strictEqual(deflateEnd(s), Z_OK);
assert.ok(zlib.inflateSync(packed.subarray(0, size)).equals(input));
const back = Buffer.alloc(input.length);
const u = view(z_stream, alloc(z_stream));
assert.strictEqual(inflateInit_(u, ZLIB_VERSION, z_stream.size), Z_OK);
Object.assign(u, { next_in: packed, avail_in: size, next_out: back, avail_out: back.length });
assert.strictEqual(inflate(u, Z_FINISH), Z_STREAM_END);
assert.strictEqual(inflateEnd(u), Z_OK);
assert.ok(back.equals(input));
assert.strictEqual(crc32(0, input, input.length), zlib.crc32 ? zlib.crc32(input) : crc32(0, input, input.length));
assert.throws(() => deflate(5, 0), { name: 'TypeError', message: /^deflate: parameter 'strm'/ });
assert.ok(!('sprintf' in z.functions), 'only the functions of the header named');
import('./zlib.mjs').then(({ default: m }) => {
  assert.strictEqual(m.functions.zlibVersion(), ZLIB_VERSION);
  process.stdout.write(JSON.stringify({ version: ZLIB_VERSION, size }));
});
`;
  const result = await inside(dir, program);
  assertCleanExit(result);
});

test('--functions keeps the functions its globs match; a module for another target refuses to load here', {
  skip,
}, async (t) => {
  const dir = project(t);
  generate(dir, [
    '<zlib.h>',
    '--library',
    'libz.so.1',
    '--functions',
    'deflate*',
    '--functions',
    'crc32',
    '-o',
    'some.js',
  ]);
  generate(dir, ['<zlib.h>', '--library', 'libz.so.1', '--target', 'linux-arm64', '-o', 'arm64.js']);
  const none = spawnSync(
    process.execPath,
    [bin, '<zlib.h>', '--library', 'libz.so.1', '--functions', 'nothing*', '-o', 'x.js'],
    {
      cwd: dir,
      encoding: 'utf8',
    },
  );
  assert.strictEqual(none.status, 1);
  assert.strictEqual(none.stderr, 'bytewell-cdef: --functions "nothing*" matches no function of the headers\n');
  const result = await inside(
    dir,
    String.raw`
const names = Object.keys(require('./some.js').functions);
let refused = null;
try {
  require('./arm64.js');
} catch (error) {
  refused = error.message;
}
process.stdout.write(JSON.stringify({ names, refused }));
`,
  );
  assertCleanExit(result);
  const { names, refused } = JSON.parse(result.stdout);
  assert.ok(names.includes('crc32') && names.includes('deflate') && names.includes('deflateInit2_'), String(names));
  assert.deepStrictEqual(
    names.filter((name) => !/^deflate/.test(name) && name !== 'crc32'),
    [],
  );
  assert.strictEqual(
    refused,
    `arm64.js: generated for linux-arm64; this process runs on ${process.platform}-${process.arch}: generate it again there`,
  );
});

test("a generated module's declarations give each function its signature and each constant its literal", {
  skip,
}, (t) => {
  const dir = project(t);
  generate(dir, ['<zlib.h>', '--library', 'libz.so.1', '-o', 'zlib.js']);
  fs.writeFileSync(
    path.join(dir, 'tsconfig.json'),
    JSON.stringify({
      compilerOptions: {
        strict: true,
        module: 'nodenext',
        moduleResolution: 'nodenext',
        target: 'es2022',
        noEmit: true,
        types: ['node'],
        typeRoots: [path.join(root, 'node_modules', '@types')],
      },
      files: ['usage.ts', 'usage.mts'],
    }),
  );
  fs.writeFileSync(
    path.join(dir, 'usage.ts'),
    `
    import z = require('./zlib.js');
    import layout = require('bytewell/layout');
    const s = layout.view(z.types.z_stream, layout.alloc(z.types.z_stream));
    const finish: 4 = z.constants.Z_FINISH;
    const done: number = z.functions.deflate(s, finish);
    const version: string | null = z.functions.zlibVersion();
    const total: number | bigint = s.total_out;
    const check: number | bigint = z.functions.crc32(0, Buffer.from('x'), 1);
    // @ts-expect-error a z_stream is passed as a view, a Buffer, an address or null
    z.functions.deflate('stream', 0);
    // @ts-expect-error flush is a number
    z.functions.deflate(s, 'finish');
    // @ts-expect-error deflate takes two arguments
    z.functions.deflate(s);
    export { done, version, total, check };
  `,
  );
  fs.writeFileSync(
    path.join(dir, 'usage.mts'),
    `
    import z from './zlib.mjs';
    const level: -1 = z.constants.Z_DEFAULT_COMPRESSION;
    export { level };
  `,
  );
  const tsc = require.resolve('typescript/bin/tsc');
  const result = spawnSync(process.execPath, [tsc, '-p', dir, '--pretty', 'false'], { encoding: 'utf8' });
  assert.strictEqual(result.status, 0, `tsc failed:\n${result.stdout}${result.stderr}`);
});

test('names are data in a bound module: __proto__ is a constant, no inherited name is a function, the text is ASCII', {
  skip,
}, async (t) => {
  const dir = project(t);
  fs.writeFileSync(
    path.join(dir, 'names.h'),
    '#define __proto__ 5\n#define constructor 6\n#define TEXT "a\u2028b"\nint abs(int);\n',
  );
  generate(dir, ['./names.h', '--library', 'libc.so.6', '-o', 'names.js']);
  const source = fs.readFileSync(path.join(dir, 'names.js'), 'utf8');
  assert.doesNotMatch(source, /[^\n\x20-\x7e]/);
  const result = await inside(
    dir,
    String.raw`
const L = require('bytewell/layout');
const made = [require('./names.js'), L.bind('./names.h', { library: null, koffi: require('koffi') })];
process.stdout.write(JSON.stringify(made.map(({ constants, functions }) => ({
  proto: constants.__proto__,
  ctor: constants.constructor,
  text: constants.TEXT,
  inherited: ['toString', 'hasOwnProperty', '__proto__'].filter((name) => name in functions),
  abs: functions.abs(-3),
}))));
`,
  );
  assertCleanExit(result);
  const expected = { proto: 5, ctor: 6, text: 'a\u2028b', inherited: [], abs: 3 };
  assert.deepStrictEqual(JSON.parse(result.stdout), [expected, expected]);
});

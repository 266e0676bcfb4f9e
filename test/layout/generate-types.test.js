'use strict';
// bytewell-cdef over whole system headers: a module with struct utsname,
// struct sysinfo, struct statvfs, struct stat and struct io_uring_sqe
// (zero-length arrays at the end of a struct and of a union) lays them out
// as gcc does and reads what the kernel fills (through koffi) as Node's own
// os and fs report it; its .d.ts types char arrays as strings, 64-bit fields
// as what they read and take, read options and field paths, under tsc
// --strict; its refusals name the fix.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { runNode, assertCleanExit, root } = require('../support/child.js');

const toolEnv = { ...process.env };
delete toolEnv.LD_PRELOAD;
let koffi = true;
try {
  require.resolve('koffi');
} catch {
  koffi = false;
}
const has = (tool) => spawnSync(tool, ['--version'], { env: toolEnv }).status === 0;
const cc = has('cc');
const skip =
  process.platform !== 'linux' || process.arch !== 'x64'
    ? "the headers are glibc's on x64"
    : !cc
      ? 'no cc here (.ci/run installs one)'
      : !koffi && 'koffi is not installed';
const bin = path.join(root, 'bin', 'bytewell-cdef.js');

const HEADERS = ['<sys/utsname.h>', '<sys/sysinfo.h>', '<sys/statvfs.h>', '<sys/stat.h>', '<linux/io_uring.h>'];
const NAMES = ['struct utsname', 'struct sysinfo', 'struct statvfs', 'struct stat', 'struct io_uring_sqe'];

function cdefTool(dir, args) {
  // Node itself keeps the environment (the sanitizer run preloads its runtime).
  return spawnSync(process.execPath, [bin, ...args], { cwd: dir, encoding: 'utf8' });
}

function workDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-generate-types-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.mkdirSync(path.join(dir, 'node_modules'));
  fs.symlinkSync(root, path.join(dir, 'node_modules', 'bytewell'), 'dir');
  return dir;
}

// sizeof and offsetof as gcc lays the structs out.
function gccLayout(dir) {
  const probes = [
    ['struct utsname', null],
    ['struct utsname', 'release'],
    ['struct sysinfo', null],
    ['struct sysinfo', '_f'],
    ['struct sysinfo', 'mem_unit'],
    ['struct statvfs', null],
    ['struct statvfs', 'f_files'],
    ['struct io_uring_sqe', null],
    ['struct io_uring_sqe', 'cmd'],
    ['struct io_uring_sqe', 'user_data'],
    ['struct io_uring_sqe', 'addr3'],
  ];
  const source = [
    '#include <stdio.h>',
    '#include <stddef.h>',
    ...HEADERS.map((header) => `#include ${header}`),
    'int main(void) {',
    ...probes.map(([type, field]) =>
      field === null
        ? `  printf("%zu %zu\\n", sizeof(${type}), _Alignof(${type}));`
        : `  printf("%zu\\n", offsetof(${type}, ${field}));`,
    ),
    '  return 0;',
    '}',
  ].join('\n');
  fs.writeFileSync(path.join(dir, 'layout.c'), source);
  const exe = path.join(dir, 'layout');
  const built = spawnSync('cc', ['-o', exe, path.join(dir, 'layout.c')], { encoding: 'utf8', env: toolEnv });
  assert.strictEqual(built.status, 0, built.stderr);
  const out = spawnSync(exe, { encoding: 'utf8' }).stdout.trim().split('\n');
  return probes.map(([type, field], i) => [type, field, out[i]]);
}

test('a module from whole system headers lays out and reads what gcc and the kernel give', { skip }, async (t) => {
  const dir = workDir(t);
  const made = cdefTool(dir, [...HEADERS, ...NAMES, '-D', '_GNU_SOURCE', '-o', 'sys.js']);
  assert.strictEqual(made.status, 0, made.stderr);
  const source = fs.readFileSync(path.join(dir, 'sys.js'), 'utf8');
  assert.match(source, /\["_f", array\("char", 0\)\]/);
  assert.match(source, /\["cmd", array\("unsigned char", 0\)\]/);

  const expected = gccLayout(dir);
  const child = path.join(dir, 'child.js');
  fs.writeFileSync(
    child,
    `
      const assert = require('node:assert');
      const os = require('node:os');
      const fs = require('node:fs');
      const types = require('./sys.js');
      const { view, read, alloc, addressOf } = require('bytewell/layout');
      const koffi = require(${JSON.stringify(require.resolve('koffi'))});
      const libc = koffi.load('libc.so.6');
      const laid = ${JSON.stringify(expected)}.map(([type, field]) =>
        field === null ? \`\${types[type].size} \${types[type].align}\` : String(types[type].offsetof(field)));
      console.log(JSON.stringify(laid));

      const uname = libc.func('int uname(void *buf)');
      const un = alloc(types['struct utsname']);
      assert.strictEqual(uname(un), 0);
      const u = view(types['struct utsname'], un);
      assert.deepStrictEqual([u.sysname, u.release, u.machine], [os.type(), os.release(), os.machine()]);

      const sysinfo = libc.func('int sysinfo(void *info)');
      const si = alloc(types['struct sysinfo']);
      assert.strictEqual(sysinfo(si), 0);
      const info = view(types['struct sysinfo'], si);
      assert.strictEqual(info.totalram * BigInt(info.mem_unit), BigInt(os.totalmem()));
      // A char array reads as text, an empty one as ''.
      assert.strictEqual(info._f, '');
      assert.strictEqual(addressOf(info, '_f') - addressOf(info), types['struct sysinfo'].offsetof('_f'));

      const statvfs = libc.func('int statvfs(const char *path, void *buf)');
      const sv = alloc(types['struct statvfs']);
      assert.strictEqual(statvfs('/', sv), 0);
      const vfs = read(types['struct statvfs'], sv, 0, { int64: 'auto' });
      const node = fs.statfsSync('/');
      assert.deepStrictEqual([vfs.f_bsize, vfs.f_blocks, vfs.f_files], [node.bsize, node.blocks, node.files]);

      const sqe = view(types['struct io_uring_sqe'], alloc(types['struct io_uring_sqe']));
      sqe.user_data = 7;
      sqe.addr3 = 2n ** 63n;
      // cmd covers what the memory holds after it, as a flexible array does
      // (80 bytes in a ring set up for 128-byte entries).
      const sqeType = types['struct io_uring_sqe'];
      assert.deepStrictEqual([sqe.user_data, sqe.addr3, sqe.cmd.length], [7n, 2n ** 63n, sqeType.size - sqeType.offsetof('cmd')]);
      const wide = view(sqeType, Buffer.alloc(128));
      assert.strictEqual(wide.cmd.length, 80);
      console.log('ok');
    `,
  );
  const result = await runNode({ cwd: dir, file: child });
  assertCleanExit(result, 'generated module');
  const [laid, ok] = result.stdout.trim().split('\n');
  assert.deepStrictEqual(
    JSON.parse(laid).map((value, i) => [...expected[i].slice(0, 2), value]),
    expected,
  );
  assert.strictEqual(ok, 'ok');

  // The declarations under tsc --strict.
  fs.writeFileSync(
    path.join(dir, 'tsconfig.json'),
    JSON.stringify({
      compilerOptions: {
        strict: true,
        exactOptionalPropertyTypes: true,
        noUncheckedIndexedAccess: true,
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
    import types = require('./sys.js');
    import layout = require('bytewell/layout');
    const checked: typeof layout = require('bytewell/checked/layout');
    const u = layout.view(types['struct utsname'], layout.alloc(types['struct utsname']));
    const sysname: string = u.sysname;
    u.nodename = 'box';
    u.nodename = [104, 105, 0];
    const st = layout.view(types['struct stat'], layout.alloc(types['struct stat']));
    st.st_size = 5;
    st.st_size = 5n;
    st.st_mtim.tv_sec = 1;
    st.st_mtim = { tv_nsec: 3 };
    const size: bigint = st.st_size;
    const mode: number = st.st_mode;
    const asNumber: number = layout.read(types['struct stat'], st, 0, { int64: 'number' }).st_size;
    const asText: string = checked.read(types['struct stat'], st, 0, { int64: 'string' }).st_mtim.tv_sec;
    const either: number | string = layout.read(types['struct stat'], st, 0, { int64: 'auto' }).st_ino;
    const plain: bigint = layout.read(types['struct stat'], st).st_size;
    const info = layout.read(types['struct sysinfo'], layout.alloc(types['struct sysinfo']));
    const rest: string = info._f;
    const sqe = layout.view(types['struct io_uring_sqe'], layout.alloc(types['struct io_uring_sqe']));
    const cmd: Uint8Array = sqe.cmd;
    sqe.user_data = 1;
    const offsets: number = types['struct stat'].offsetof('st_mtim.tv_nsec') + types['struct sysinfo'].offsetof('_f');
    const where: number = layout.addressOf(st, 'st_mtim.tv_sec') + layout.addressOf(sqe, 'cmd[0]');
    const bytes: Buffer = layout.bufferOf(u, 'release');
    // @ts-expect-error a char array is a string, not bytes
    const wrongBytes: Int8Array = u.sysname;
    // @ts-expect-error a char array takes text or bytes, not a number
    u.nodename = 3;
    // @ts-expect-error a 64-bit field reads as a BigInt
    const wrongSize: number = st.st_size;
    // @ts-expect-error nor does it take a string
    st.st_size = '5';
    // @ts-expect-error under int64: 'number' it is no BigInt
    const wrongRead: bigint = layout.read(types['struct stat'], st, 0, { int64: 'number' }).st_size;
    // @ts-expect-error no such field
    types['struct stat'].offsetof('st_mtim.tv_usec');
    // @ts-expect-error no such field
    layout.addressOf(st, 'st_sise');
    // @ts-expect-error no such field
    layout.bufferOf(u, 'releases');
    export { sysname, size, mode, asNumber, asText, either, plain, rest, cmd, offsets, where, bytes, wrongBytes, wrongSize, wrongRead };
  `,
  );
  fs.writeFileSync(
    path.join(dir, 'usage.mts'),
    `
    import types from './sys.mjs';
    import { view, alloc, read } from 'bytewell/layout';
    const v = view(types['struct utsname'], alloc(types['struct utsname']));
    const release: string = v.release;
    const sec: number = read(types['struct stat'], alloc(types['struct stat']), 0, { int64: 'number' }).st_atim.tv_sec;
    // @ts-expect-error a char array is a string
    const bytes: Int8Array = v.machine;
    export { release, sec, bytes };
  `,
  );
  const tsc = require.resolve('typescript/bin/tsc');
  const check = spawnSync(process.execPath, [tsc, '-p', dir, '--pretty', 'false'], { encoding: 'utf8' });
  assert.strictEqual(check.status, 0, `tsc failed:\n${check.stdout}${check.stderr}`);
});

// Each refusal's first line, from the arguments that make it.
const REFUSALS = [
  [
    ['<sys/statvfs.h>', 'statvfs', '-o', 'out.js'],
    "bytewell-cdef: 'statvfs' is not declared in the headers; did you mean 'struct statvfs'?",
  ],
  [
    ['<sys/statvfs.h>', 'struct statvfz', '-o', 'out.js'],
    "bytewell-cdef: 'struct statvfz' is not declared in the headers; did you mean 'struct statvfs'?",
  ],
  [
    ['<sys/statvfs.h>', 'fsblkcnt', '-o', 'out.js'],
    "bytewell-cdef: 'fsblkcnt' is not declared in the headers; did you mean 'fsblkcnt_t'?",
  ],
  [
    ['<sys/statvfs.h>', 'nothing_like_it_here', '-o', 'out.js'],
    "bytewell-cdef: 'nothing_like_it_here' is not declared in the headers",
  ],
  [
    ['sys/statvfs.h', 'struct statvfs', '-o', 'out.js'],
    "bytewell-cdef: 'sys/statvfs.h' is not a file; for a system header write '<sys/statvfs.h>' (quoted in the shell), for one of yours its path",
  ],
  [
    ['<sys/statvfs.h>', 'struct statvfs', '<pwd.h>', '-o', 'out.js'],
    "bytewell-cdef: '<pwd.h>' follows the names; headers and files come first",
  ],
  [
    ['<sys/statvfs.h>', 'struct statvfs', '-o', 'out.ts'],
    "bytewell-cdef: -o takes a .js path (or .cjs), not 'out.ts': -o out.js writes out.js, out.mjs, out.d.ts and out.d.mts",
  ],
  [
    ['<sys/statvfs.h>', 'struct statvfs', '-o', 'types/out.d.ts'],
    "bytewell-cdef: -o takes a .js path (or .cjs), not 'types/out.d.ts': -o types/out.js writes types/out.js, types/out.mjs, types/out.d.ts and types/out.d.mts",
  ],
  [['<sys/statvfs.h>', 'struct statvfs'], 'bytewell-cdef: expected -o OUT.js'],
  // The result's list of skipped declarations is no declared name.
  [['app.h', 'skipped', '-o', 'out.js'], "bytewell-cdef: 'skipped' is not declared in the headers"],
  // Where the line markers put the declaration: the header's own file, line and column.
  [
    ['app.h', 'struct bad', '-o', 'out.js'],
    /^bytewell-cdef: 'struct bad' is declared, but cdef: line \d+, column 3 \([^)]*\/app\.h:4:3\): found an unknown type name 'foo_t'$/,
  ],
  [
    ['app.h', 'struct zero', '-o', 'out.js'],
    "bytewell-cdef: struct zero.a: 'int[]' is a zero-length array with members after it, which the generated module cannot build",
  ],
];

test('the refusals of bytewell-cdef say what to write', { skip }, (t) => {
  const dir = workDir(t);
  fs.writeFileSync(
    path.join(dir, 'app.h'),
    '#include <stddef.h>\nstruct ok { int a; };\nstruct bad {\n  foo_t y;\n};\nstruct zero { int a[0]; int b; };\n',
  );
  fs.mkdirSync(path.join(dir, 'types'));
  for (const [args, message] of REFUSALS) {
    const result = cdefTool(dir, args);
    assert.strictEqual(result.status, 1, `${args.join(' ')}: ${result.stderr}`);
    const first = result.stderr.split('\n')[0];
    if (typeof message === 'string') assert.strictEqual(first, message);
    else assert.match(first, message);
    assert.deepStrictEqual(
      fs.readdirSync(dir).filter((name) => name.startsWith('out')),
      [],
      'nothing is written',
    );
  }
});

test("a mingw '#pragma pack(push,_CRT_PACKING)' without -dD names -dD and include()", {
  skip: !has('x86_64-w64-mingw32-gcc') && 'no mingw here (.ci/run installs it)',
}, () => {
  const { cdef, include } = require('../../lib/layout/index.js');
  const text = spawnSync('x86_64-w64-mingw32-gcc', ['-E', '-x', 'c', '-'], {
    input: '#include <stdio.h>\n',
    encoding: 'utf8',
    env: toolEnv,
  }).stdout;
  assert.match(text, /#pragma pack\(push,_CRT_PACKING\)/);
  assert.throws(() => cdef(text, { target: 'win32-x64' }), {
    name: 'SyntaxError',
    message:
      /^cdef: line \d+, column 1 \([^)]*\/vadefs\.h:\d+:1\): found '#pragma pack\(push,_CRT_PACKING\)', where _CRT_PACKING is no integer macro of the text: preprocess with '-dD' \(cc -E -dD\) so that its #define is kept, or read the headers with include\(\)$/,
  });
  // What the message says works.
  const withDefines = spawnSync('x86_64-w64-mingw32-gcc', ['-E', '-dD', '-x', 'c', '-'], {
    input: '#include <stdio.h>\n',
    encoding: 'utf8',
    env: toolEnv,
  }).stdout;
  const viaText = cdef(withDefines, { target: 'win32-x64' })['struct _iobuf'];
  const viaInclude = include('<stdio.h>', { target: 'win32-x64', cc: 'x86_64-w64-mingw32-gcc' })['struct _iobuf'];
  assert.deepStrictEqual([viaText.size, viaInclude.size], [viaInclude.size, viaText.size]);
});

test('include() of a system header without its brackets says to write them', { skip: !cc && 'no cc here' }, (t) => {
  const { include } = require('../../lib/layout/index.js');
  const dir = workDir(t);
  const cwd = process.cwd();
  process.chdir(dir);
  t.after(() => process.chdir(cwd));
  assert.throws(() => include(['<pwd.h>', 'sys/statvfs.h']), {
    name: 'Error',
    message:
      /^include: cc failed on <pwd\.h>, sys\/statvfs\.h:\n[\s\S]*\n'sys\/statvfs\.h' is not a file; for a system header write '<sys\/statvfs\.h>'$/,
  });
  assert.strictEqual(include('<sys/statvfs.h>')['struct statvfs'].size, 112);
});

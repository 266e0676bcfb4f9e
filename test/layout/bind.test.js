'use strict';
// bind(): real C libraries (the system zlib, sqlite3 and libc) driven only
// through what bind made of their headers, each in a child process, so that
// a wrong call is a failed test and not a dead runner; and the errors of
// bad headers, libraries, symbols, arguments and callbacks.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const { runNode, assertCleanExit } = require('../support/child');
const layout = require('../../lib/layout/index.js');

let koffi = null;
try {
  koffi = require('koffi');
} catch {
  koffi = null;
}
const linux = process.platform === 'linux' && process.arch === 'x64';
const skip = !koffi ? 'koffi is not installed' : !linux ? "the headers are glibc's on x64" : false;
// The sanitizer runtime refuses RTLD_DEEPBIND, which the system zlib needs here.
const zlibSkip = skip || (process.env.BYTEWELL_SANITIZER_RUN ? 'the sanitizer runtime refuses RTLD_DEEPBIND' : false);
const sqliteSkip = skip || (fs.existsSync('/usr/include/sqlite3.h') ? false : 'libsqlite3-dev is not installed');

// A child program: `body` runs with assert, koffi, zlib and bytewell/layout
// (as L) in scope; it prints what it returns, as JSON.
function program(body, module = 'lib/layout') {
  return String.raw`
const assert = require('node:assert');
const fs = require('node:fs');
const zlib = require('node:zlib');
const koffi = require(require.resolve('koffi', { paths: [process.env.BYTEWELL_ROOT] }));
const L = require(process.env.BYTEWELL_ROOT + '/${module}');
const result = (() => {
${body}
})();
process.stdout.write(JSON.stringify(result === undefined ? null : result));
`;
}

async function run(body, module) {
  const result = await runNode({ source: program(body, module) });
  assertCleanExit(result);
  return JSON.parse(result.stdout);
}

const ZLIB = String.raw`
const z = L.bind('<zlib.h>', { library: koffi.load('libz.so.1', { deep: true }), koffi });
const { deflateInit_, deflate, deflateEnd, inflateInit_, inflate, inflateEnd } = z.functions;
const { ZLIB_VERSION, Z_OK, Z_FINISH, Z_STREAM_END, Z_BEST_COMPRESSION } = z.constants;
const { z_stream } = z.types;
const input = Buffer.from('deflated and inflated by the system zlib through a bound view; '.repeat(64));
const packed = Buffer.alloc(input.length);
const s = L.view(z_stream, L.alloc(z_stream));
assert.strictEqual(deflateInit_(s, Z_BEST_COMPRESSION, ZLIB_VERSION, z_stream.size), Z_OK);
Object.assign(s, { next_in: input, avail_in: input.length, next_out: packed, avail_out: packed.length });
assert.strictEqual(deflate(s, Z_FINISH), Z_STREAM_END);
const size = Number(s.total_out);
assert.strictEqual(deflateEnd(s), Z_OK);
assert.ok(zlib.inflateSync(packed.subarray(0, size)).equals(input));

const back = Buffer.alloc(input.length);
const t = L.view(z_stream, L.alloc(z_stream));
assert.strictEqual(inflateInit_(t, ZLIB_VERSION, z_stream.size), Z_OK);
const theirs = zlib.deflateSync(input);
Object.assign(t, { next_in: theirs, avail_in: theirs.length, next_out: back, avail_out: back.length });
assert.strictEqual(inflate(t, Z_FINISH), Z_STREAM_END);
assert.strictEqual(inflateEnd(t), Z_OK);
assert.ok(back.equals(input));
return { version: ZLIB_VERSION, size, running: z.functions.zlibVersion() };
`;

test('zlib deflates and inflates through a view of z_stream, both ways against node:zlib', {
  skip: zlibSkip,
}, async () => {
  const { version, size, running } = await run(ZLIB);
  assert.strictEqual(version, running);
  assert.ok(size > 0 && size < 400, String(size));
});

test('the checked layout binds as well', { skip: zlibSkip }, async () => {
  const { version, running } = await run(ZLIB, 'lib/checked/layout');
  assert.strictEqual(version, running);
});

test('sqlite3: open with its out-parameter, exec with a callback, prepare, step, column_*, finalize, close', {
  skip: sqliteSkip,
}, async () => {
  const report = await run(String.raw`
const { readCString } = require(process.env.BYTEWELL_ROOT);
const s = L.bind('<sqlite3.h>', { library: 'libsqlite3.so.0', koffi });
const { constants: C, functions: F } = s;
assert.strictEqual(C.SQLITE_TRANSIENT, 2n ** 64n - 1n);
assert.strictEqual(C.SQLITE_STATIC, 0n);
const handle = new BigUint64Array(1);
assert.strictEqual(F.sqlite3_open(':memory:', handle), C.SQLITE_OK);
const db = handle[0];
const seen = [];
const sql = "create table t(a integer, b text); insert into t values (1, 'one'), (2, 'two'); select b, a from t";
const message = new BigUint64Array(1);
assert.strictEqual(F.sqlite3_exec(db, sql, (arg, n, values, names) => {
  seen.push([n, ...L.view(L.array('char*', n), values), ...L.view(L.array('char*', n), names)]);
  return 0;
}, null, message), C.SQLITE_OK);
const statement = new BigUint64Array(1);
assert.strictEqual(F.sqlite3_prepare_v2(db, 'select a, b, a * 1.5 from t order by a', -1, statement, null), C.SQLITE_OK);
const rows = [];
while (F.sqlite3_step(statement[0]) === C.SQLITE_ROW) {
  const text = F.sqlite3_column_text(statement[0], 1);
  rows.push([F.sqlite3_column_int(statement[0], 0), readCString(L.fromAddress(text, F.sqlite3_column_bytes(statement[0], 1) + 1), 0), F.sqlite3_column_double(statement[0], 2)]);
}
assert.strictEqual(F.sqlite3_finalize(statement[0]), C.SQLITE_OK);
const bound = new BigUint64Array(1);
F.sqlite3_prepare_v2(db, 'select ?1', -1, bound, null);
assert.strictEqual(F.sqlite3_bind_text(bound[0], 1, 'kept', -1, C.SQLITE_TRANSIENT), C.SQLITE_OK);
F.sqlite3_step(bound[0]);
const kept = readCString(L.fromAddress(F.sqlite3_column_text(bound[0], 0), 5), 0);
F.sqlite3_finalize(bound[0]);
assert.strictEqual(F.sqlite3_close(db), C.SQLITE_OK);
return { seen, rows, kept, version: C.SQLITE_VERSION, libversion: F.sqlite3_libversion() };
`);
  assert.deepStrictEqual(report.seen, [
    [2, 'one', '1', 'b', 'a'],
    [2, 'two', '2', 'b', 'a'],
  ]);
  assert.deepStrictEqual(report.rows, [
    [1, 'one', 1.5],
    [2, 'two', 3],
  ]);
  assert.strictEqual(report.kept, 'kept');
  assert.strictEqual(report.version, report.libversion);
});

test('libc: getaddrinfo, qsort over an array view, gmtime_r into a view, epoll, statx, snprintf', {
  skip,
}, async () => {
  const report = await run(String.raw`
const c = L.bind(['<netdb.h>', '<stdlib.h>', '<stdio.h>', '<time.h>', '<unistd.h>', '<fcntl.h>', '<sys/epoll.h>', '<sys/stat.h>', '<pwd.h>'],
  { defines: { _GNU_SOURCE: true }, library: null, koffi });
const { types: T, constants: C, functions: F } = c;

const hints = L.view(T['struct addrinfo'], L.alloc(T['struct addrinfo'], { ai_family: C.AF_INET, ai_socktype: C.SOCK_STREAM, ai_flags: C.AI_NUMERICHOST }));
const found = new BigUint64Array(1);
assert.strictEqual(F.getaddrinfo('127.0.0.1', '80', hints, found), 0);
const addresses = [];
for (let a = L.view(T['struct addrinfo'], found[0]); a !== null; a = a.ai_next) {
  const sin = L.view(T['struct sockaddr_in'], a.ai_addr);
  addresses.push([a.ai_family === C.AF_INET, sin.sin_port, sin.sin_addr.s_addr]);
}
F.freeaddrinfo(found[0]);
assert.ok(F.getaddrinfo('not an address', null, hints, found) !== 0);

const entry = L.struct({ key: 'int', name: 'char[8]' }, { name: 'entry' });
const entries = L.view(L.array(entry, 4), L.alloc(L.array(entry, 4), [
  { key: 3, name: 'three' }, { key: 1, name: 'one' }, { key: 4, name: 'four' }, { key: 2, name: 'two' },
]));
F.qsort(entries, entries.length, entry.size, (a, b) => L.view(entry, a).key - L.view(entry, b).key);
const sorted = [...entries].map((e) => e.name);

const tm = L.view(T['struct tm'], L.alloc(T['struct tm']));
const same = F.gmtime_r(BigInt64Array.of(1700000000n), tm);
const date = [tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour];
assert.strictEqual(L.addressOf(same), L.addressOf(tm));

const fds = new Int32Array(2);
assert.strictEqual(F.pipe(fds), 0);
const ep = F.epoll_create1(0);
assert.ok(ep >= 0);
const event = L.view(T['struct epoll_event'], L.alloc(T['struct epoll_event'], { events: C.EPOLLIN }));
event.data.fd = fds[0];
assert.strictEqual(F.epoll_ctl(ep, C.EPOLL_CTL_ADD, fds[0], event), 0);
const events = L.view(L.array(T['struct epoll_event'], 4), L.alloc(L.array(T['struct epoll_event'], 4)));
assert.strictEqual(F.epoll_wait(ep, events, 4, 0), 0);
assert.strictEqual(Number(F.write(fds[1], Buffer.from('x'), 1)), 1);
const ready = F.epoll_wait(ep, events, 4, 0);
const polled = [ready, (events[0].events & C.EPOLLIN) !== 0, events[0].data.fd === fds[0]];
for (const fd of [ep, fds[0], fds[1]]) F.close(fd);

const stx = L.view(T['struct statx'], L.alloc(T['struct statx']));
assert.strictEqual(F.statx(C.AT_FDCWD, __filename, 0, C.STATX_SIZE | C.STATX_MODE, stx), 0);
const stat = fs.statSync(__filename);
const statted = [Number(stx.stx_size) === stat.size, (stx.stx_mode & 0o170000) === 0o100000];

const out = Buffer.alloc(64);
const n = F.snprintf(out, out.length, '%d %s %.2f %lld', 'int', 42, 'const char *', 'text', 'double', 1.5, 'long long', 2n ** 40n);
const printed = out.toString('latin1', 0, n);

// A struct by value as a result, and a struct pointer as a view.
const divided = F.div(7, 2);
const user = F.getpwuid(F.getuid());
return { addresses, sorted, date, polled, statted, printed, divided, user: [user.pw_name, user.pw_uid, user.pw_dir] };
`);
  assert.deepStrictEqual(report.addresses, [[true, 80 << 8, 0x0100007f]]);
  assert.deepStrictEqual(report.sorted, ['one', 'two', 'three', 'four']);
  assert.deepStrictEqual(report.date, [2023, 11, 14, 22]);
  assert.deepStrictEqual(report.polled, [1, true, true]);
  assert.deepStrictEqual(report.statted, [true, true]);
  assert.strictEqual(report.printed, `42 text 1.50 ${2 ** 40}`);
  assert.deepStrictEqual(report.divided, { quot: 3, rem: 1 });
  const me = require('node:os').userInfo();
  assert.deepStrictEqual(report.user, [me.username, me.uid, me.homedir]);
});

const SAMPLE = require('node:path').join(__dirname, '..', 'fixtures', 'bind', 'sample.h');

test('constants: enum constants and every macro that is a constant, the rest skipped with why', () => {
  const { constants, skipped } = layout.bind(SAMPLE, {});
  const cases = [
    ['SAMPLE_INT', 42],
    ['SAMPLE_NEGATIVE', -7],
    ['SAMPLE_WIDE', 2n ** 63n - 1n],
    ['SAMPLE_SAFE', Number.MAX_SAFE_INTEGER],
    ['SAMPLE_UNSIGNED', 4294967295],
    ['SAMPLE_FROM_MACROS', 77],
    ['SAMPLE_CHAR', 65],
    ['SAMPLE_STRING', 'two parts\n'],
    ['SAMPLE_ALIAS', 'two parts\n'],
    ['SAMPLE_DOUBLE', 2500],
    ['SAMPLE_FAILED', 2n ** 64n - 1n],
    ['SAMPLE_NULL', 0n],
    ['SAMPLE_CALLBACK_CAST', 2n ** 64n - 1n],
    ['SAMPLE_RED', 0],
    ['SAMPLE_BLUE', 6],
  ];
  for (const [name, value] of cases) assert.strictEqual(constants[name], value, name);
  const why = (name) => skipped.find((entry) => entry.name === name);
  for (const name of ['SAMPLE_UNKNOWN', 'SAMPLE_EMPTY', 'SAMPLE_MAX', 'sample_inline']) {
    assert.ok(!Object.hasOwn(constants, name), name);
    assert.ok(why(name), `${name} is not in skipped`);
  }
  assert.match(why('SAMPLE_UNKNOWN').reason, /sample_undeclared/);
  assert.match(why('SAMPLE_MAX').reason, /takes arguments/);
  assert.match(why('sample_inline').reason, /^the function is defined static in the header/);
});

test('a function the library lacks is declared, and a ReferenceError naming it and the library on first use', {
  skip,
}, () => {
  const { functions } = layout.bind(SAMPLE, { library: null, koffi });
  assert.ok('sample_missing' in functions);
  assert.ok(!('sample_inline' in functions));
  // An extern inline definition is compiled into a library as well.
  assert.throws(() => functions.sample_extern_inline, { name: 'ReferenceError' });
  // Its signature is read first: a parameter declared with an attribute in
  // its brackets, and one with no name.
  assert.throws(() => functions.sample_attributed, {
    name: 'ReferenceError',
    message: "sample_attributed: the process has no symbol 'sample_attributed'",
  });
  assert.throws(() => functions.sample_missing, {
    name: 'ReferenceError',
    message: "sample_missing: the process has no symbol 'sample_missing'",
  });
});

test('headers that do not preprocess, and a library that does not exist, are errors of bind', { skip }, () => {
  assert.throws(() => layout.bind('<bytewell-no-such-header.h>', { library: null, koffi }), {
    name: 'Error',
    message: /^bind: cc failed on <bytewell-no-such-header\.h>:[\s\S]*bytewell-no-such-header\.h/,
  });
  assert.throws(() => layout.bind('<zlib.h>', { library: 'libbytewell-none.so.1', koffi }), {
    name: 'Error',
    message: /^bind: could not load the library 'libbytewell-none\.so\.1': /,
  });
  assert.throws(() => layout.bind('<zlib.h>', { library: 'libz.so.1', koffi: {} }), {
    name: 'TypeError',
    message: 'bind: options.koffi must be the koffi module',
  });
});

test('wrong arguments are TypeErrors naming the function and the parameter, before koffi sees them', {
  skip,
}, async () => {
  const report = await run(String.raw`
const c = L.bind(['<string.h>', '<stdlib.h>', '<stdio.h>', '<time.h>', '<zlib.h>'], { library: null, koffi });
// Loaded plainly: no call of zlib's is made, each is refused first.
const z = L.bind('<zlib.h>', { library: 'libz.so.1', koffi });
const { strlen, gmtime_r, qsort } = c.functions;
const tm = L.view(c.types['struct tm'], L.alloc(c.types['struct tm']));
const other = L.view(c.types['struct timespec'], L.alloc(c.types['struct timespec']));
const wasm = L.createLayout({ target: 'wasm32' });
const small = wasm.struct({ a: 'int' }, { name: 'small' });
const cases = [
  () => strlen(5),
  () => strlen({}),
  () => strlen(),
  () => strlen('a', 'b'),
  () => gmtime_r(Int32Array.of(0), tm),
  () => gmtime_r(BigInt64Array.of(0n), other),
  () => gmtime_r(5n, 7),
  () => qsort(Buffer.alloc(8), 2, 4, 'not a function'),
  () => z.functions.deflate(other, 0),
  () => z.functions.deflateEnd(1234),
  () => z.functions.crc32('x', null, 0),
  () => c.functions.time(Float64Array.of(0)),
  // A wasm32 layout's view holds an offset in its memory, no address here.
  () => c.functions.memset(wasm.view(small, wasm.alloc(small)), 0, 4),
  () => c.functions.snprintf(Buffer.alloc(8), 8, '%s', 'const char *', 5),
  () => c.functions.snprintf(Buffer.alloc(8), 8, '%d', 'int', 'five'),
  () => c.functions.snprintf(Buffer.alloc(8), 8, '%d', 'no such type', 5),
  () => c.functions.snprintf(Buffer.alloc(8), 8, '%d', 'int'),
];
const errors = cases.map((f) => {
  try {
    f();
    return 'no error';
  } catch (error) {
    return [error.name, error.message];
  }
});
// A comparator that throws: the error reaches the caller and the process lives.
let thrown = null;
try {
  qsort(Int32Array.of(2, 1), 2, 4, () => { throw new RangeError('from the comparator'); });
} catch (error) {
  thrown = error.message;
}
return { errors, thrown, after: strlen('still running') };
`);
  const expected = [
    /^strlen: parameter '__s' \(const char \*\) takes a string, a Buffer, a BigInt address or null; got 5$/,
    /^strlen: parameter '__s' .* got an object$|^strlen: parameter '__s' .* got /,
    /^strlen: expected 1 argument, got 0$/,
    /^strlen: expected 1 argument, got 2$/,
    /^gmtime_r: parameter '__timer' \(.*\*\) takes a typed array of .*; got /,
    /^gmtime_r: parameter '__tp' \(struct tm \*\) takes a view of struct tm, .*; got a view of struct timespec$/,
    /^gmtime_r: parameter '__tp' .* got 7$/,
    /^qsort: parameter '__compar' .* takes a function, .*; got a string$/,
    /^deflate: parameter 'strm' .* takes a view of struct z_stream_s, .*; got a view of struct timespec$/,
    /^deflateEnd: parameter 'strm' .*; got 1234$/,
    /^crc32: parameter 'crc' .* takes a number or a BigInt; got a string$/,
    /^time: parameter '__timer' \(.*\*\) takes a typed array of .*; got /,
    /^memset: parameter '__s' \(void \*\) takes .*; got a view of struct small$/,
    /^snprintf: variadic argument 4 \(char \*\) takes a string, a Buffer, .*; got 5$/,
    /^snprintf: variadic argument 4 \(int\) takes a number or a BigInt; got a string$/,
    /^snprintf: variadic argument 4: expected a koffi type before its value, got a string: /,
    /^snprintf: expected 3 arguments, then a koffi type and a value for each extra one, got 4$/,
  ];
  assert.strictEqual(report.errors.length, expected.length);
  report.errors.forEach((error, i) => {
    assert.strictEqual(error[0], 'TypeError', String(error));
    assert.match(error[1], expected[i]);
  });
  assert.strictEqual(report.thrown, 'from the comparator');
  assert.strictEqual(report.after, 13);
});

test('a callback registered with bind(...).callback stays until closed, and gets views of laid-out structs', {
  skip,
}, async () => {
  const report = await run(String.raw`
const c = L.bind('<stdlib.h>', { defines: { _GNU_SOURCE: true }, library: null, koffi });
const calls = [];
const comparator = c.callback('__compar_fn_t', (a, b) => {
  calls.push(typeof a);
  return L.view('int', a) - L.view('int', b);
});
const numbers = Int32Array.of(5, 3, 9, 1);
c.functions.qsort(numbers, 4, 4, comparator);
const first = [...numbers];
assert.strictEqual(typeof comparator.address, 'bigint');
comparator.close();
let refused = null;
try {
  c.functions.qsort(numbers, 4, 4, comparator);
} catch (error) {
  refused = error.name;
}
let unknown = null;
try {
  c.callback('no_such_type', () => 0);
} catch (error) {
  unknown = error.message;
}
return { first, bigint: calls.every((t) => t === 'bigint'), refused, unknown };
`);
  assert.deepStrictEqual(report.first, [1, 3, 5, 9]);
  assert.ok(report.bigint);
  assert.strictEqual(report.refused, 'TypeError');
  assert.match(report.unknown, /^bind callback: expected the name of a function pointer type/);
});

test('a callback whose parameters point at laid-out structs gets views of them: nftw over a directory', {
  skip,
}, async () => {
  const report = await run(String.raw`
const os = require('node:os');
const path = require('node:path');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-nftw-'));
fs.writeFileSync(path.join(dir, 'a'), 'x'.repeat(10));
fs.mkdirSync(path.join(dir, 'sub'));
fs.writeFileSync(path.join(dir, 'sub', 'b'), 'y'.repeat(300));
const c = L.bind('<ftw.h>', { defines: { _GNU_SOURCE: true }, library: null, koffi });
const seen = [];
const status = c.functions.nftw(dir, (file, stat, flag, ftw) => {
  seen.push([path.relative(dir, file), Number(stat.st_size), flag === c.constants.FTW_F, ftw.level, L.addressOf(stat) > 0]);
  return 0;
}, 8, c.constants.FTW_PHYS);
fs.rmSync(dir, { recursive: true });
return { status, files: seen.filter((entry) => entry[2]).sort() };
`);
  assert.strictEqual(report.status, 0);
  assert.deepStrictEqual(report.files, [
    ['a', 10, true, 1, true],
    ['sub/b', 300, true, 2, true],
  ]);
});

test("another target's headers need its preprocessor; where there is none, the error names what to install", {
  skip: !linux && 'linux-arm64 and win32-x64 are other targets from linux-x64',
}, () => {
  assert.throws(() => layout.bind('<stdint.h>', { target: 'linux-arm64', cc: 'bytewell-no-such-cc' }), {
    name: 'Error',
    message:
      "bind: found no C preprocessor 'bytewell-no-such-cc' on this machine for linux-arm64: install clang " +
      "(Debian's clang) or aarch64-linux-gnu-gcc (Debian's gcc-aarch64-linux-gnu) and name it in options.cc or CC",
  });
  // Its layouts and constants, read with the target's preprocessor.
  const arm64 = layout.bind('<limits.h>', { target: 'linux-arm64' });
  assert.strictEqual(arm64.constants.CHAR_MIN, 0);
  assert.strictEqual(layout.bind('<limits.h>').constants.CHAR_MIN, -128);
  assert.strictEqual(layout.bind('<stddef.h>', { target: 'win32-x64' }).types.wchar_t.size, 2);
});

test('functions whose C names JavaScript reserves, or with calling conventions, are called from a library gcc built', {
  skip,
}, async (t) => {
  const dir = fs.mkdtempSync(require('node:path').join(require('node:os').tmpdir(), 'bytewell-bind-lib-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const library = require('node:path').join(dir, 'libsample.so');
  fs.writeFileSync(
    `${library}.c`,
    'int delete(int new) { return new + 1; }\nint count(int fail) { return fail * 2; }\n' +
      'int sample_stdcall(int x) { return x - 1; }\nint sample_apply(int (*f)(int), int x) { return f(x); }\n',
  );
  const built = require('node:child_process').spawnSync('gcc', ['-shared', '-fPIC', '-o', library, `${library}.c`], {
    encoding: 'utf8',
  });
  assert.strictEqual(built.status, 0, built.stderr);
  const report = await run(String.raw`
const { functions } = L.bind(${JSON.stringify(SAMPLE)}, { library: ${JSON.stringify(library)}, koffi });
return [functions.delete(41), functions.count(21), functions.delete.name, functions.count.name,
  functions.sample_stdcall(43), functions.sample_apply((x) => x * 3, 14)];
`);
  assert.deepStrictEqual(report, [42, 42, 'delete', 'count', 42, 42]);
});

test("bind's types are include()'s for the same headers, and an edited header is read again", (t) => {
  const path = require('node:path');
  const bound = layout.bind('<zlib.h>', {});
  const included = layout.include('<zlib.h>');
  assert.deepStrictEqual(Object.keys(bound.types), Object.keys(included));
  for (const name of ['z_stream', 'struct z_stream_s', 'gz_header', 'Z_FINISH']) {
    const [a, b] = [bound.types[name], included[name]];
    assert.deepStrictEqual(
      typeof a === 'object' ? [a.size, a.align, a.name] : a,
      typeof b === 'object' ? [b.size, b.align, b.name] : b,
    );
  }
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'bytewell-bind-edit-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const header = path.join(dir, 'edited.h');
  fs.writeFileSync(header, '#define EDITED 1\n');
  assert.strictEqual(layout.bind(header).constants.EDITED, 1);
  fs.writeFileSync(header, '#define EDITED 22\n');
  assert.strictEqual(layout.bind(header).constants.EDITED, 22);
});

test("without clang, another target's own gcc preprocesses for it", {
  skip: !linux
    ? 'linux-arm64 is another target from linux-x64'
    : !fs.existsSync('/usr/bin/aarch64-linux-gnu-gcc') &&
      'no aarch64-linux-gnu-gcc here (Debian: gcc-aarch64-linux-gnu)',
}, async (t) => {
  const path = require('node:path');
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'bytewell-bind-path-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.symlinkSync('/usr/bin/aarch64-linux-gnu-gcc', path.join(dir, 'aarch64-linux-gnu-gcc'));
  const result = await runNode({
    source: String.raw`
const L = require(process.env.BYTEWELL_ROOT + '/lib/layout');
const { preprocessorOf } = require(process.env.BYTEWELL_ROOT + '/lib/layout/cdef/include.js');
const { constants } = L.bind('<limits.h>', { target: 'linux-arm64' });
process.stdout.write(JSON.stringify([preprocessorOf({ target: 'linux-arm64' }).cc, constants.CHAR_MIN, String(constants.LONG_MAX)]));
`,
    env: { PATH: dir },
  });
  assertCleanExit(result);
  // arm64's plain char is unsigned, its long 64 bits wide.
  assert.deepStrictEqual(JSON.parse(result.stdout), ['aarch64-linux-gnu-gcc', 0, '9223372036854775807']);
});

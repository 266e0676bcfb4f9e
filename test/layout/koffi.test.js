'use strict';
// bytewell/layout and koffi, both ways: koffi's types built from layout
// types, views handed to libc functions that koffi calls (gmtime_r, qsort
// with a callback, getifaddrs and freeifaddrs), koffi's pointers viewed,
// and the system zlib driven through a view of its z_stream.
const test = require('node:test');
const assert = require('node:assert');
const os = require('node:os');
const { spawnSync } = require('node:child_process');
const bytewell = require('../..');
const layout = require('../../lib/layout/index.js');
const { runNode, assertCleanExit, describe: describeChild } = require('../support/child');

const {
  cdef,
  struct,
  union,
  array,
  pointer,
  bits,
  enumType,
  counted,
  view,
  read,
  alloc,
  addressOf,
  bufferOf,
  fromAddress,
  toKoffi,
  terminated,
} = layout;

let koffi = null;
try {
  koffi = require('koffi');
} catch {
  koffi = null;
}
const linux = process.platform === 'linux' && process.arch === 'x64';
const skip = !koffi ? 'koffi is not installed' : !linux ? "the declarations are glibc's on x64" : false;
const libc = skip ? null : koffi.load('libc.so.6');

const system = skip
  ? null
  : cdef(`
  struct tm {
    int tm_sec; int tm_min; int tm_hour; int tm_mday; int tm_mon; int tm_year;
    int tm_wday; int tm_yday; int tm_isdst;
    long tm_gmtoff; const char *tm_zone;
  };
  struct sockaddr { unsigned short sa_family; char sa_data[14]; };
  struct sockaddr_in {
    unsigned short sin_family; uint16be sin_port; unsigned char sin_addr[4]; unsigned char sin_zero[8];
  };
  struct ifaddrs {
    struct ifaddrs *ifa_next; char *ifa_name; unsigned int ifa_flags;
    struct sockaddr *ifa_addr; struct sockaddr *ifa_netmask;
    union { struct sockaddr *ifu_broadaddr; struct sockaddr *ifu_dstaddr; } ifa_ifu;
    void *ifa_data;
  };
`);

test("toKoffi builds koffi's equivalent of each type, with the same names and offsets", { skip }, () => {
  const tm = system['struct tm'];
  const k = toKoffi(tm, koffi);
  assert.strictEqual(k.name, 'tm');
  assert.strictEqual(koffi.sizeof(k), tm.size);
  for (const field of tm.fields) assert.strictEqual(koffi.offsetof(k, field.name), field.offset, field.name);
  assert.strictEqual(toKoffi(tm, koffi), k, 'one koffi type per layout type');
  // A struct that points at itself, unions, arrays, enums, packing.
  const ifaddrs = toKoffi(system['struct ifaddrs'], koffi);
  assert.strictEqual(ifaddrs.members.ifa_next.type.ref, ifaddrs);
  assert.strictEqual(koffi.offsetof(ifaddrs, 'ifa_data'), system['struct ifaddrs'].offsetof('ifa_data'));
  const kind = enumType({ K_NONE: 0, K_INT: 4 }, { name: 'kind_k' });
  const packed = struct(
    { tag: 'char', value: 'double', kind, cells: 'int16_t[3]', wire: 'uint32be' },
    { name: 'packed_k', packed: true },
  );
  const kp = toKoffi(packed, koffi);
  assert.deepStrictEqual(
    packed.fields.map((f) => koffi.offsetof(kp, f.name)),
    packed.fields.map((f) => f.offset),
  );
  assert.strictEqual(koffi.sizeof(kp), packed.size);
  assert.strictEqual(toKoffi(union({ i: 'int', d: 'double' }, { name: 'num_k' }), koffi).primitive, 'Union');
  assert.strictEqual(toKoffi('char*', koffi).primitive, 'String');
  assert.strictEqual(toKoffi(pointer(tm), koffi).name, 'tm *');
  assert.strictEqual(toKoffi(array('int', 4), koffi).name, 'int[4]');
  // The same bytes decode alike.
  const memory = alloc(packed, { tag: 65, value: 2.5, kind: 'K_INT', cells: [1, -2, 3], wire: 0x01020304 });
  assert.deepStrictEqual(koffi.decode(memory, kp), { ...read(packed, memory), cells: Int16Array.from([1, -2, 3]) });
});

test('toKoffi names the field koffi cannot express', { skip }, () => {
  const cases = [
    [
      struct({ a: 'int', flags: bits('unsigned int', 3) }, { name: 'b_k' }),
      'toKoffi struct b_k.flags: koffi has no bitfields',
    ],
    [
      struct(
        [
          ['a', 'int'],
          [null, union({ x: 'int', y: 'float' })],
        ],
        { name: 'anon_k' },
      ),
      'toKoffi struct anon_k.<anonymous member>: koffi has no anonymous members',
    ],
    [
      struct({ n: 'int', v: array('int', 0) }, { name: 'flex_k' }),
      'toKoffi struct flex_k.v: koffi has no flexible array members',
    ],
    [
      struct({ n: 'int', v: counted('int', 'n') }, { name: 'count_k' }),
      'toKoffi struct count_k.v: koffi has no arrays counted by another member',
    ],
    [struct({ ref: 'Object' }, { name: 'obj_k' }), 'toKoffi struct obj_k.ref: koffi has no object slots'],
  ];
  for (const [type, message] of cases) assert.throws(() => toKoffi(type, koffi), { name: 'Error', message });
  assert.throws(() => toKoffi('int', {}), {
    name: 'TypeError',
    message: 'toKoffi int: expected the koffi module as the second argument',
  });
  // A koffi type of that name with another layout is not taken for it.
  koffi.struct('clash_k', { a: 'char' });
  assert.throws(() => toKoffi(struct({ a: 'int' }, { name: 'clash_k' }), koffi), {
    name: 'Error',
    message: "toKoffi struct clash_k: koffi refused it: Duplicate type name 'clash_k'",
  });
});

test('gmtime_r fills a view over memory from malloc, passed as an address and as a Buffer', { skip }, () => {
  const malloc = libc.func('void *malloc(size_t size)');
  const free = libc.func('void free(void *p)');
  const gmtime = libc.func('void *gmtime_r(const int64_t *time, void *out)');
  const tm = system['struct tm'];
  const p = malloc(tm.size);
  try {
    assert.strictEqual(typeof p, 'bigint');
    const t = view(tm, p);
    assert.strictEqual(addressOf(t), Number(p));
    const when = Date.UTC(2031, 6, 4, 22, 10, 5);
    const time = BigInt64Array.of(BigInt(when / 1000));
    assert.strictEqual(gmtime(time, addressOf(t)), p);
    assert.deepStrictEqual([t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec], [131, 6, 4, 22, 10, 5]);
    assert.strictEqual(t.tm_zone, 'GMT');
    time[0] += 86400n;
    gmtime(time, bufferOf(t));
    assert.strictEqual(t.tm_mday, 5);
    assert.strictEqual(bufferOf(t).length, tm.size);
    assert.strictEqual(bytewell.address(bufferOf(t)), Number(p));
    // A view as koffi's own out-parameter of the struct type toKoffi made:
    // koffi copies the result back through the view's setters.
    const gmtimeOut = libc.func('gmtime_r', 'void *', ['int64_t *', koffi.out(koffi.pointer(toKoffi(tm, koffi)))]);
    const other = view(tm, alloc(tm));
    gmtimeOut([BigInt(when / 1000)], other);
    assert.deepStrictEqual([other.tm_year, other.tm_mday, other.tm_zone], [131, 4, 'GMT']);
    // koffi reads the same memory through the type toKoffi made.
    const decoded = koffi.decode(p, toKoffi(tm, koffi));
    assert.deepStrictEqual(decoded, read(tm, p, 0, { int64: 'number' }));
    assert.deepStrictEqual(JSON.parse(JSON.stringify(read(tm, t, 0, { int64: 'auto' }))), decoded);
    // koffi's own address of a Buffer, viewed; fromAddress gives the bytes.
    const copy = alloc(tm, read(tm, t));
    assert.strictEqual(view(tm, koffi.address(copy)).tm_mday, 5);
    const end = tm.offsetof('tm_isdst') + 4; // padding follows, as malloc left it
    assert.ok(fromAddress(p, tm.size).subarray(0, end).equals(copy.subarray(0, end)));
    assert.strictEqual(fromAddress(p)[0], 5);
    assert.strictEqual(fromAddress(p)[Symbol.for('nodejs.bytewell.pointer_only')], true);
  } finally {
    free(p);
  }
});

test('qsort sorts an array view in place, calling back into JavaScript with element addresses', { skip }, () => {
  const record = struct({ key: 'int', weight: 'double', label: 'uint8_t[8]' }, { name: 'record' });
  koffi.proto('int compare_records(const void *a, const void *b)');
  const qsort = libc.func('void qsort(void *base, size_t n, size_t size, compare_records *compare)');
  const keys = [42, -7, 19, 0, 1000, 3, 3, -50];
  const records = view(
    array(record, keys.length),
    alloc(
      array(record, keys.length),
      keys.map((key, i) => ({ key, weight: key / 2, label: [i] })),
    ),
  );
  let calls = 0;
  qsort(bufferOf(records), keys.length, record.size, (a, b) => {
    calls++;
    return view(record, a).key - view(record, b).key;
  });
  assert.ok(calls >= keys.length - 1);
  const sorted = [...keys].sort((x, y) => x - y);
  assert.deepStrictEqual(
    [...records].map((r) => r.key),
    sorted,
  );
  assert.deepStrictEqual(
    [...records].map((r) => r.weight),
    sorted.map((k) => k / 2),
  );
  // Each record moved whole: its label still names its first place.
  assert.deepStrictEqual(
    [...records].map((r) => keys[r.label[0]]),
    sorted,
  );
});

test('getifaddrs: a list that libc allocates, walked through its pointer fields and freed', { skip }, () => {
  const getifaddrs = libc.func('int getifaddrs(void *out)');
  const freeifaddrs = libc.func('void freeifaddrs(void *list)');
  const { 'struct ifaddrs': ifaddrs, 'struct sockaddr_in': sockaddrIn } = system;
  const slot = alloc(pointer(ifaddrs));
  assert.strictEqual(getifaddrs(slot), 0);
  const head = view(pointer(ifaddrs), slot)[0];
  assert.notStrictEqual(head, null);
  try {
    const found = new Map();
    for (let at = head; at !== null; at = at.ifa_next) {
      const address = at.ifa_addr;
      if (address === null || address.sa_family !== 2 /* AF_INET */) continue;
      const inet = view(sockaddrIn, bufferOf(address));
      found.set(at.ifa_name, [...inet.sin_addr].join('.'));
      assert.strictEqual(addressOf(inet), addressOf(address));
    }
    const expected = new Map();
    for (const [name, entries] of Object.entries(os.networkInterfaces())) {
      for (const entry of entries) if (entry.family === 'IPv4' || entry.family === 4) expected.set(name, entry.address);
    }
    assert.deepStrictEqual(found, expected);
  } finally {
    freeifaddrs(addressOf(head));
  }
});

// ------------------------------------------------------------ zlib

const ZLIB_PROGRAM = String.raw`
const koffi = require(require.resolve('koffi', { paths: [process.env.BYTEWELL_ROOT] }));
const zlib = require('zlib');
const { cdef, view, alloc, bufferOf } = require(process.env.BYTEWELL_ROOT + '/lib/layout');
const deep = process.argv[2] === 'deep';
const z = koffi.load('libz.so.1', { deep });
const { z_stream } = cdef(${'`'}
  typedef struct z_stream_s {
    const unsigned char *next_in; unsigned int avail_in; unsigned long total_in;
    unsigned char *next_out; unsigned int avail_out; unsigned long total_out;
    const char *msg; void *state;
    void *zalloc; void *zfree; void *opaque;
    int data_type; unsigned long adler; unsigned long reserved;
  } z_stream;${'`'});
const version = z.func('const char *zlibVersion(void)');
const deflateInit = z.func('int deflateInit_(void *strm, int level, const char *version, int size)');
const deflate = z.func('int deflate(void *strm, int flush)');
const deflateEnd = z.func('int deflateEnd(void *strm)');
const input = Buffer.from('a view of z_stream, deflated by the system zlib; '.repeat(200));
const output = Buffer.alloc(input.length);
const s = view(z_stream, alloc(z_stream));
if (deflateInit(bufferOf(s), 9, version(), z_stream.size) !== 0) throw new Error('deflateInit_ failed');
s.next_in = input;
s.avail_in = input.length;
s.next_out = output;
s.avail_out = output.length;
const Z_FINISH = 4;
const Z_STREAM_END = 1;
const status = deflate(bufferOf(s), Z_FINISH);
if (status !== Z_STREAM_END) throw new Error('deflate gave ' + status + ' (' + s.msg + ')');
if (s.total_in !== BigInt(input.length) || s.avail_in !== 0) throw new Error('not all input was taken');
const compressed = output.subarray(0, Number(s.total_out));
if (!zlib.inflateSync(compressed).equals(input)) throw new Error('the output does not inflate to the input');
if (deflateEnd(bufferOf(s)) !== 0) throw new Error('deflateEnd failed');
console.log(JSON.stringify({ version: version(), in: input.length, out: compressed.length }));
`;

// Whether this node exports zlib's symbols itself (it bundles its own
// copy), as `nm` tells; null when nm cannot say.
function nodeExportsZlib() {
  const nm = spawnSync('nm', ['-D', '--defined-only', process.execPath], { encoding: 'utf8', maxBuffer: 1 << 28 });
  if (nm.error || nm.status !== 0) return null;
  return /^\S+ T deflate$/m.test(nm.stdout);
}

const zlibSkip = skip || (process.env.BYTEWELL_SANITIZER_RUN ? 'the sanitizer runtime refuses RTLD_DEEPBIND' : false);

test('the system zlib loaded with deep binding deflates through a view of z_stream', { skip: zlibSkip }, async () => {
  const result = await runNode({ source: ZLIB_PROGRAM, args: ['deep'] });
  assertCleanExit(result, 'deep-bound zlib');
  const report = JSON.parse(result.stdout);
  assert.ok(report.out > 0 && report.out < report.in / 10, result.stdout);
});

test("loaded plainly, the same zlib binds its own calls to node's copy and deflate fails", {
  skip:
    zlibSkip || (nodeExportsZlib() === true ? false : "this node does not export zlib's symbols (or nm cannot tell)"),
}, async () => {
  const result = await runNode({ source: ZLIB_PROGRAM, args: ['plain'] });
  assert.ok(result.code !== 0 || result.signal !== null, `plain-bound zlib succeeded: ${describeChild(result)}`);
});

test('terminated walks environ, a char** that libc owns, to its NULL', { skip }, () => {
  // The executable's environ (libc's own symbol is a copy-relocated stub):
  // dlsym with RTLD_DEFAULT, the null handle on glibc.
  const dlsym = libc.func('void *dlsym(void *handle, const char *name)');
  const environ = dlsym(null, 'environ');
  const strings = terminated('char*', read('uintptr_t', environ));
  const expected = Object.entries(process.env).map(([k, v]) => `${k}=${v}`);
  assert.deepStrictEqual(new Set(strings.filter((s) => expected.includes(s))), new Set(expected));
  assert.strictEqual(terminated('char*', view('void*', environ)[0]).length, strings.length);
  assert.deepStrictEqual(terminated('char*', read('uintptr_t', environ), 0, { max: 2 }), strings.slice(0, 2));
});

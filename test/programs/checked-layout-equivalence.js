'use strict';
// Random valid calls of every layout operation, each made through
// bytewell/layout on the raw module over one memory and through
// bytewell/checked/layout over a twin memory of the same bytes: results
// (addresses aside) and the bytes afterwards must be the same.
//   node checked-layout-equivalence.js CALLS SEED
// Prints "<kind of memory>: <calls>" per kind.
const assert = require('node:assert');
const path = require('node:path');
const util = require('node:util');
const koffi = require('koffi');

const [calls = '2000', seed = '1'] = process.argv.slice(2);
const root = process.env.BYTEWELL_ROOT || path.join(__dirname, '..', '..');
const raw = require(root);
const rawLayout = require(path.join(root, 'lib', 'layout'));
const checkedLayout = require(path.join(root, 'lib', 'checked', 'layout'));

let state = Number(seed) >>> 0 || 1;
function random(n) {
  state ^= state << 13;
  state ^= state >>> 17;
  state ^= state << 5;
  return (state >>> 0) % n;
}

const libc = koffi.load('libc.so.6');
const mmap = libc.func('uintptr_t mmap(uintptr_t addr, size_t len, int prot, int flags, int fd, intptr_t off)');

const SOURCE = `
  struct inner { short s; unsigned char c[3]; };
  struct record {
    int i; unsigned int u; long long ll; double d; float f;
    char name[12]; struct inner in; int grid[2][3];
    unsigned flags : 3; unsigned mode : 5;
    const char *label; void *any; unsigned int n; unsigned int items[];
  };`;
const make = (layout) => {
  const types = layout.cdef(SOURCE);
  const record = types['struct record'];
  const packet = layout.struct({ len: 'uint32_t', body: layout.counted('uint8_t', 'len') }, { name: 'packet' });
  const words = layout.array('uint32_t', 8);
  return { layout, record, packet, words };
};
const sides = [make(rawLayout), make(checkedLayout)];
const SIZE = 512;

// Twin memories of each kind, zero-filled: [name, () => [rawSide,
// checkedSide]], each side { where, bytes } with `bytes` a Buffer over the
// same memory.
function twin(makeOne) {
  return [makeOne(), makeOne()];
}
const over = (where, bytes) => ({ where, bytes });
const kinds = [
  ['Buffer', () => twin(() => over(...((b) => [b, b])(Buffer.alloc(SIZE))))],
  ['Uint8Array', () => twin(() => over(...((u) => [u, Buffer.from(u.buffer)])(new Uint8Array(SIZE))))],
  ['ArrayBuffer', () => twin(() => over(...((ab) => [ab, Buffer.from(ab)])(new ArrayBuffer(SIZE))))],
  ['SharedArrayBuffer', () => twin(() => over(...((sab) => [sab, Buffer.from(sab)])(new SharedArrayBuffer(SIZE))))],
  [
    'WebAssembly.Memory',
    () => twin(() => over(...((m) => [m, Buffer.from(m.buffer, 0, SIZE)])(new WebAssembly.Memory({ initial: 1 })))),
  ],
  [
    'mmap, by address',
    () =>
      twin(() => {
        const at = Number(mmap(0, 4096, 3, 0x22, -1, 0));
        return over(at, raw._reinterpret(raw.NULL, SIZE, at));
      }),
  ],
];

const strip = (text) => text.replace(/0x[0-9A-F]{16}/g, '0x…').replace(/offset 0x[0-9a-f]+/g, 'offset …');
const text = (value) => strip(util.inspect(value, { depth: 4 }));

// One operation, as [name, (side, where, gen) => result]; gen gives the
// same random choices to both sides.
const fields = ['i', 'u', 'll', 'd', 'f', 'name', 'flags', 'mode', 'n'];
const operations = [
  ['view get', (s, w, g) => text(s.layout.view(s.record, w, 0)[fields[g(fields.length)]])],
  [
    'view set',
    (s, w, g) => {
      const v = s.layout.view(s.record, w, 0);
      const values = [g(1000) - 500, g(1000), BigInt(g(1e6)), g(1000) / 8, g(100) / 4, `n${g(99)}`, g(8), g(32), g(16)];
      const k = g(fields.length);
      v[fields[k]] = values[k];
      return text(v[fields[k]]);
    },
  ],
  ['nested', (s, w, g) => text([s.layout.view(s.record, w, 0).in.s, s.layout.view(s.record, w, 0).grid[g(2)][g(3)]])],
  ['read', (s, w) => text(s.layout.read(s.record, w, 0))],
  ['read int64 bigint', (s, w) => text(s.layout.read(s.record, w, 0, { int64: 'bigint' }))],
  [
    'write',
    (s, w, g) => {
      s.layout.write(
        s.words,
        w,
        256,
        Array.from({ length: 8 }, () => g(2 ** 32)),
      );
      return text(s.layout.read(s.words, w, 256));
    },
  ],
  ['dump', (s, w) => strip(s.layout.dump(s.record, w, 0))],
  ['toJSON', (s, w) => JSON.stringify(s.layout.view(s.record, w, 0))],
  ['inspect', (s, w) => text(s.layout.view(s.record, w, 0))],
  ['array element', (s, w, g) => text(s.layout.view(s.words, w, 256)[g(8)])],
  ['terminated', (s, w, g) => text(s.layout.terminated('uint8_t', w, 300, { max: g(40) }))],
  [
    'counted',
    (s, w, g) => {
      const v = s.layout.view(s.packet, w, 400);
      v.len = g(16);
      return text(Array.from(v.body));
    },
  ],
  [
    'atomics',
    (s, w, g) => {
      const a = s.layout.atomics(s.layout.view(s.packet, w, 400));
      return text([a.add('len', g(5)), a.load('len'), a.store('len', g(16))]);
    },
  ],
  ['bufferOf', (s, w) => s.layout.bufferOf(s.layout.view(s.record, w, 0), 'name').length],
  [
    'addressOf',
    (s, w) => {
      const v = s.layout.view(s.record, w, 0);
      return s.layout.addressOf(v, 'd') - s.layout.addressOf(v);
    },
  ],
  [
    'fromAddress',
    (s, w) => {
      const v = s.layout.view(s.record, w, 0);
      const at = s.layout.addressOf(v, 'grid');
      return typeof at === 'number' ? text(s.layout.read('int', s.layout.fromAddress(at, 4))) : 'offset';
    },
  ],
];

for (const [kind, makeTwins] of kinds) {
  const twins = makeTwins();
  // Bytes between 300 and 340 with zeros here and there, for terminated.
  for (const side of twins) for (let i = 300; i < 340; i++) side.bytes[i] = i % 7 === 0 ? 0 : i;
  let count = 0;
  for (let call = 0; call < Number(calls); call++) {
    const [name, op] = operations[random(operations.length)];
    const choices = [];
    const gen0 = (n) => {
      const v = random(n);
      choices.push(v);
      return v;
    };
    let at = 0;
    const gen1 = () => choices[at++];
    const results = [op(sides[0], twins[0].where, gen0), op(sides[1], twins[1].where, gen1)];
    assert.deepStrictEqual(results[1], results[0], `${kind}, ${name}, call ${call}`);
    assert.ok(twins[0].bytes.equals(twins[1].bytes), `${kind}, ${name}, call ${call}: the bytes differ`);
    count += 1;
  }
  console.log(`${kind}: ${count}`);
}

'use strict';
// Random valid calls, the same on two twin memories: through the raw module
// on one, through bytewell/checked on the other. Every result, and the
// bytes of both memories after every write, must be the same, call by
// call (addresses compared from the start of each memory).
//   node checked-equivalence.js CALLS RAW_CALLS [SEED]
// Prints one line per kind of memory: its name and the calls made.
const assert = require('node:assert');
const path = require('node:path');

const root = process.env.BYTEWELL_ROOT || path.join(__dirname, '..', '..');
const raw = require(root);
const checked = require(path.join(root, 'lib', 'checked'));

const CALLS = Number(process.argv[2]) || 4000;
const RAW_CALLS = Number(process.argv[3]) || 3000;
let seed = Number(process.argv[4]) || 0x5eed;

// xorshift32: the same calls on every run with the same seed.
function random() {
  seed ^= seed << 13;
  seed ^= seed >>> 17;
  seed ^= seed << 5;
  return (seed >>> 0) / 2 ** 32;
}
const below = (n) => Math.floor(random() * n);
const pick = (list) => list[below(list.length)];

const SIZE = 512;
// Every call but the object slot's stays in the first DATA bytes; the slot
// (whose bytes hold handles that differ between the twins) lies beyond.
const DATA = 448;
const SLOT = 456;

// The bytes of a memory, from its first byte.
function bytesOf(side) {
  return Buffer.from(raw._reinterpret(raw.NULL, SIZE, side.base));
}

function sides(makeA, makeB) {
  return [makeA(raw), makeB(checked)];
}

// Memory named by address: NULL and the address as the offset.
function nullSide(allocate) {
  return (m) => {
    const base = allocate();
    return { m, view: m.NULL, base, arg: (o) => base + o };
  };
}

// The offset of the first zero byte from `o`, or -1.
function zeroFrom(bytes, o) {
  const at = bytes.indexOf(0, o);
  return at < 0 ? -1 : at - o;
}

const objects = [{}, [], () => {}, { name: 'slot' }];

// The calls: each takes a side and the offset chosen, returns a result to
// compare (no address itself, only distances within the memory).
function operations(pointers) {
  return [
    ['readInt64', 8, (s, o) => s.m.readInt64(s.view, s.arg(o))],
    ['readUInt64', 8, (s, o) => s.m.readUInt64(s.view, s.arg(o))],
    ['writeInt64', 8, (s, o, v) => s.m.writeInt64(s.view, s.arg(o), v.int), { write: true }],
    ['writeUInt64', 8, (s, o, v) => s.m.writeUInt64(s.view, s.arg(o), v.uint), { write: true }],
    ['address', 0, (s, o) => s.m.address(s.view, s.arg(o)) - s.base],
    ['hexAddress', 0, (s, o) => parseInt(s.m.hexAddress(s.view, s.arg(o)), 16) - s.base],
    ['isNull', 0, (s, o) => s.m.isNull(s.view, s.arg(o))],
    ['readCString', 1, (s, o) => s.m.readCString(s.view, s.arg(o)), { terminated: 1 }],
    ['_reinterpret', 1, (s, o, v) => [...s.m._reinterpret(s.view, v.length, s.arg(o))], { length: true }],
    [
      '_reinterpretUntilZeros',
      1,
      (s, o, v) => s.m._reinterpretUntilZeros(s.view, v.unit, s.arg(o)).length,
      { terminated: 'unit' },
    ],
    [
      '_writePointer',
      8,
      (s, o, v) => {
        const target = s.m._reinterpret(s.m.NULL, v.room, s.base + v.target);
        pointers.set(o, v);
        return s.m._writePointer(s.view, s.arg(o), target);
      },
      { write: true, pointer: true },
    ],
    [
      'readPointer',
      8,
      (s, o, v) => {
        const view = s.m.readPointer(s.view, s.arg(o), v.length);
        const target = pointers.get(o).target;
        const bytes = touchesPointer(pointers, target, view.length) ? null : [...view];
        return [s.m.address(view) - s.base, view.length, bytes];
      },
      { follows: true },
    ],
    ['_writeObject', 0, (s, _o, v) => s.m._writeObject(s.view, s.arg(SLOT), v.object), { slot: true }],
    ['readObject', 0, (s) => s.m.readObject(s.view, s.arg(SLOT)), { slot: true }],
  ];
}

// Makes `count` random valid calls on the twins; returns the calls made.
function compare(name, makeA, makeB, count) {
  const [a, b] = sides(makeA, makeB);
  const fill = Buffer.alloc(SIZE);
  for (let i = 0; i < SIZE; i++) fill[i] = random() < 0.15 ? 0 : below(256);
  fill.fill(0, DATA);
  fill[DATA - 1] = 0;
  raw._reinterpret(raw.NULL, SIZE, a.base).set(fill);
  raw._reinterpret(raw.NULL, SIZE, b.base).set(fill);
  // Offset -> the pointer written there, while its 8 bytes are untouched.
  const pointers = new Map();
  const ops = operations(pointers);
  let made = 0;
  while (made < count) {
    const [op, width, call, how = {}] = pick(ops);
    const bytes = bytesOf(a).subarray(0, DATA);
    const o = below(DATA - Math.max(width, 1) + 1);
    const values = {};
    if (how.write && o + width > DATA - 1) continue;
    // Pointers go at multiples of 8, and a write replaces a pointer whole
    // or leaves it alone, so that no byte of a stored address stays behind.
    if (how.pointer && o % 8 !== 0) continue;
    if (how.write && !pointers.has(o) && touchesPointer(pointers, o, width)) continue;
    if (how.terminated === 1 && zeroFrom(bytes, o) < 0) continue;
    if (how.terminated === 'unit') {
      values.unit = pick([1, 2, 4, 8]);
      if (!unitsEnd(bytes, o, values.unit)) continue;
    }
    if (how.length) values.length = below(DATA - o + 1);
    if (how.pointer) {
      values.target = below(DATA - 1);
      values.room = DATA - values.target;
    }
    if (how.follows) {
      const stored = pointers.get(o);
      if (stored === undefined) continue;
      values.length = below(stored.room + 1);
    }
    if (how.slot) values.object = pick(objects);
    // The bytes of a stored pointer differ between the twins: only the
    // calls that write or follow a pointer touch them.
    if (!how.write && !how.follows && !how.slot && touchesPointer(pointers, o, extent(how, width, bytes, o, values)))
      continue;
    values.int = pick([() => below(2 ** 31) - 2 ** 30, () => String(BigInt(below(2 ** 32)) * 2n ** 31n - 2n ** 62n)])();
    values.uint = pick([
      () => below(2 ** 32),
      () => String(BigInt(below(2 ** 32)) * 2n ** 32n + BigInt(below(2 ** 32))),
    ])();
    const expected = call(a, o, values);
    const actual = call(b, o, values);
    assert.deepStrictEqual(actual, expected, `${name}, call ${made}: ${op} at ${o} ${JSON.stringify(values)}`);
    if (how.write) {
      if (!how.pointer) pointers.delete(o);
      assert.ok(
        comparable(a, pointers).equals(comparable(b, pointers)),
        `${name}, call ${made}: ${op} at ${o} wrote the same bytes`,
      );
    }
    made += 1;
  }
  return made;
}

// How many bytes from `o` a read touches.
function extent(how, width, bytes, o, values) {
  if (how.terminated === 1) return zeroFrom(bytes, o) + 1;
  if (how.terminated === 'unit') {
    for (let i = o; ; i += values.unit) {
      if (bytes.subarray(i, i + values.unit).every((x) => x === 0)) return i + values.unit - o;
    }
  }
  if (how.length) return Math.max(values.length, 1);
  return width;
}

function touchesPointer(pointers, o, n) {
  for (const at of pointers.keys()) if (at < o + n && o < at + 8) return true;
  return false;
}

// The first DATA bytes of a memory, each stored pointer replaced by its
// distance from the memory's start.
function comparable(side, pointers) {
  const bytes = bytesOf(side).subarray(0, DATA);
  for (const at of pointers.keys()) {
    bytes.writeBigUInt64LE(bytes.readBigUInt64LE(at) - BigInt(side.base), at);
  }
  return bytes;
}

// Whether _reinterpretUntilZeros with `unit` from `o` finds its zeros
// inside the memory.
function unitsEnd(bytes, o, unit) {
  for (let i = o; i + unit <= DATA; i += unit) {
    let zero = true;
    for (let k = 0; k < unit; k++) if (bytes[i + k] !== 0) zero = false;
    if (zero) return true;
  }
  return false;
}

// Memory JavaScript owns, of every kind, each seen from a view that starts
// inside it (so that offsets also reach back before the view).
const javascriptKinds = [
  'Int8Array',
  'Uint8Array',
  'Uint8ClampedArray',
  'Int16Array',
  'Uint16Array',
  'Int32Array',
  'Uint32Array',
  'Float32Array',
  'Float64Array',
  'BigInt64Array',
  'BigUint64Array',
  ...(typeof Float16Array === 'function' ? ['Float16Array'] : []),
].map((type) => [type, () => new globalThis[type](new ArrayBuffer(SIZE), 64)]);
javascriptKinds.push(
  ['DataView', () => new DataView(new ArrayBuffer(SIZE), 40, 100)],
  ['Buffer', () => Buffer.alloc(SIZE + 64).subarray(16, SIZE + 16)],
  ['SharedArrayBuffer', () => new Int32Array(new SharedArrayBuffer(SIZE), 32)],
);
// Node 18 has no resizable ArrayBuffer.
if (typeof ArrayBuffer.prototype.resize === 'function')
  javascriptKinds.push(
    [
      'resizable ArrayBuffer, fixed view',
      () => new Uint16Array(new ArrayBuffer(SIZE, { maxByteLength: 4 * SIZE }), 8, 100),
    ],
    [
      'resizable ArrayBuffer, length-tracking view',
      () => {
        const rab = new ArrayBuffer(64, { maxByteLength: 4 * SIZE });
        const view = new Uint8Array(rab, 8);
        rab.resize(SIZE);
        return view;
      },
    ],
  );

function main() {
  const lines = [];
  for (const [name, make] of javascriptKinds) {
    // Each twin views only the first SIZE bytes of what it names.
    const side = (m) => {
      const view = make();
      const ab = view.buffer;
      const base = raw.address(view, -view.byteOffset);
      assert.ok(ab.byteLength >= SIZE);
      return { m, view, base, arg: (o) => o - view.byteOffset };
    };
    lines.push(`${name}: ${compare(name, side, side, CALLS)}`);
  }
  const koffi = require('koffi');
  const libc = koffi.load('libc.so.6');
  const mmap = libc.func('uintptr_t mmap(uintptr_t addr, size_t len, int prot, int flags, int fd, intptr_t off)');
  const malloc = libc.func('uintptr_t malloc(size_t size)');
  const mapped = () => mmap(0, 4096, 3, 0x22, -1, 0);
  const viewOver = (allocate) => (m) => {
    const base = allocate();
    return { m, view: m._reinterpret(m.NULL, SIZE, base), base, arg: (o) => o };
  };
  lines.push(`mmap, through a view: ${compare('mmap view', viewOver(mapped), viewOver(mapped), RAW_CALLS)}`);
  lines.push(`mmap, by address: ${compare('mmap address', nullSide(mapped), nullSide(mapped), RAW_CALLS)}`);
  const heap = () => malloc(SIZE);
  lines.push(`malloc, through a view: ${compare('malloc view', viewOver(heap), viewOver(heap), RAW_CALLS)}`);
  lines.push(`malloc, by address: ${compare('malloc address', nullSide(heap), nullSide(heap), RAW_CALLS)}`);
  console.log(lines.join('\n'));
}

main();

'use strict';
// Calls made to fool checked mode: proofs over one page used for the next,
// views that outlive a remap, spoofed properties and getters in every
// function, resizable and detached buffers, bare pointers, dead pointers in
// the task of their collection, retained pointers past their target, and a
// 16 GiB range.
//   node checked-attacks.js checked    every case through bytewell/checked:
//       each must raise its error (class and full message), or, where the
//       case is a valid call, give what the raw call gives; prints one line
//       per case.
//   node checked-attacks.js raw NAME   the case NAME through the raw module:
//       prints what it returned or threw (or dies of its signal).
// Memory comes from libc's mmap through koffi; each case maps its own.
const assert = require('node:assert');
const path = require('node:path');
const koffi = require('koffi');
const { turn } = require('../support/gc');

const [mode, only] = process.argv.slice(2);
const root = process.env.BYTEWELL_ROOT || path.join(__dirname, '..', '..');
const raw = require(root);
const b = mode === 'checked' ? require(path.join(root, 'lib', 'checked')) : raw;
const { NULL } = b;

const libc = koffi.load('libc.so.6');
const mmap = libc.func('uintptr_t mmap(uintptr_t addr, size_t len, int prot, int flags, int fd, intptr_t off)');
const munmap = libc.func('int munmap(uintptr_t addr, size_t len)');
const mprotect = libc.func('int mprotect(uintptr_t addr, size_t len, int prot)');
const PROT_READ = 1;
const PROT_WRITE = 2;
const MAP_PRIVATE_ANONYMOUS = 0x22;
// Node 18 has no resizable ArrayBuffer: its cases are skipped there.
const RESIZABLE = typeof ArrayBuffer.prototype.resize === 'function';
const NO_RESIZABLE = 'this Node has no resizable ArrayBuffer';
// Node 26 reports a view that its resizable ArrayBuffer shrank below as an
// empty view at the ArrayBuffer's start, and the add-on reads from there:
// inside the ArrayBuffer, so checked mode allows what raw mode does.
// Earlier hosts keep the view's old place, which checked mode refuses.
const SHRUNK_VIEWS_KEEP_THEIR_PLACE =
  RESIZABLE &&
  (() => {
    const rab = new ArrayBuffer(64, { maxByteLength: 64 });
    const view = new Uint8Array(rab, 32, 8);
    rab.resize(16);
    return raw.address(view) === raw.address(new Uint8Array(rab)) + 32;
  })();
const PAGE = 4096;
const GiB = 2 ** 30;

// The first page the running case mapped: its expected message names it.
let firstMapped = null;

// `count` fresh read-write pages, filled with 0x41.
function pages(count) {
  const at = mmap(0, count * PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE_ANONYMOUS, -1, 0);
  raw._reinterpret(NULL, count * PAGE, at).fill(0x41);
  if (firstMapped === null) firstMapped = at;
  return at;
}
// A read-write page followed by a read-only one.
function writableThenReadOnly() {
  const at = pages(2);
  assert.strictEqual(mprotect(at + PAGE, PAGE, PROT_READ), 0);
  return at;
}
// A read-write page followed by an unmapped one.
function pageThenHole() {
  const at = pages(2);
  assert.strictEqual(munmap(at + PAGE, PAGE), 0);
  return at;
}

const hex = (n) => `0x${n.toString(16).toUpperCase().padStart(16, '0')}`;
const notMapped = (op, width, address, how) =>
  `${op}: ${width === 1 ? '1 byte' : `${width} bytes`} at ${hex(address)} ${width === 1 ? 'is' : 'are'} not mapped ${how}`;
const DEAD =
  'lie in the memory of a collected Buffer that a pointer stored without retain pointed at; ' +
  'write the pointer with _writePointer(buffer, offset, value, true) (retain) to keep that Buffer alive';

// Own properties that lie about a view, each counting the times it ran.
// None may run: checked mode reads views through the add-on.
const ran = { count: 0 };
function spoof(view, onRun = () => {}) {
  const lie = (value) => ({
    get() {
      ran.count += 1;
      onRun();
      return value;
    },
    configurable: true,
  });
  Object.defineProperties(view, {
    buffer: lie(new ArrayBuffer(1 << 24)),
    byteOffset: lie(0),
    byteLength: lie(1 << 24),
    length: lie(1 << 24),
    [Symbol.for('nodejs.bytewell.pointer_only')]: lie(false),
  });
  return view;
}
function thrower(view) {
  const fail = {
    get() {
      ran.count += 1;
      throw new Error('a getter ran');
    },
    configurable: true,
  };
  Object.defineProperties(view, {
    buffer: fail,
    byteOffset: fail,
    byteLength: fail,
    length: fail,
    [Symbol.for('nodejs.bytewell.pointer_only')]: fail,
  });
  return view;
}

// A slot whose pointer, stored without retain, names a Buffer collected in
// the task the returned function runs gc() in. The Buffer is made in an
// earlier task, so that no WeakRef made in this one keeps it.
async function pointerToCollectable() {
  const slot = Buffer.alloc(8);
  (() => {
    b._writePointer(slot, 0, Buffer.alloc(64, 0x44));
  })();
  await turn();
  return { slot, target: Number(slot.readBigUInt64LE()) };
}

// Every case: [name, async setup returning the call, expected error or
// { same: true } for a valid call whose result must be the raw one's]. A
// case whose call is valid runs the raw call itself to compare.
function cases() {
  return [
    // One write proof never covers another page, nor a view made later.
    ...['writeInt64', 'writeUInt64'].map((op) => [
      `${op} on the read-only page of a view proven writable on its first`,
      async () => {
        const at = writableThenReadOnly();
        const view = b._reinterpret(NULL, 2 * PAGE, at);
        b[op](view, 0, 1);
        return () => b[op](view, PAGE, 1);
      },
      (at) => ({ name: 'RangeError', message: notMapped(op, 8, at + PAGE, 'writable') }),
    ]),
    [
      '_writePointer on the read-only page of a view proven writable on its first',
      async () => {
        const at = writableThenReadOnly();
        const view = b._reinterpret(NULL, 2 * PAGE, at);
        const target = Buffer.alloc(8);
        b._writePointer(view, 0, target);
        return () => b._writePointer(view, PAGE, target);
      },
      (at) => ({ name: 'RangeError', message: notMapped('writePointer', 8, at + PAGE, 'writable') }),
    ],
    [
      '_writeObject on the read-only page of a view proven writable on its first',
      async () => {
        const at = pages(2);
        raw._reinterpret(NULL, 2 * PAGE, at).fill(0);
        assert.strictEqual(mprotect(at + PAGE, PAGE, PROT_READ), 0);
        const view = b._reinterpret(NULL, 2 * PAGE, at);
        b._writeObject(view, 0, {});
        return () => b._writeObject(view, PAGE, {});
      },
      (at) => ({ name: 'RangeError', message: notMapped('writeObject', 24, at + PAGE, 'writable') }),
    ],
    [
      'writeInt64 through a view made after mprotect, of memory written through an earlier view',
      async () => {
        const at = pages(1);
        const before = b._reinterpret(NULL, 8, at);
        b.writeInt64(before, 0, 1);
        assert.strictEqual(mprotect(at, PAGE, PROT_READ), 0);
        const after = b._reinterpret(NULL, 8, at);
        return () => b.writeInt64(after, 0, 2);
      },
      (at) => ({ name: 'RangeError', message: notMapped('writeInt64', 8, at, 'writable') }),
    ],
    [
      'writeInt64 through the earlier view itself after mprotect',
      async () => {
        const at = pages(1);
        const view = b._reinterpret(NULL, 8, at);
        b.writeInt64(view, 0, 1);
        assert.strictEqual(mprotect(at, PAGE, PROT_READ), 0);
        return () => b.writeInt64(view, 0, 2);
      },
      (at) => ({ name: 'RangeError', message: notMapped('writeInt64', 8, at, 'writable') }),
    ],

    // The bound of a view over raw memory is what was handed out, not a
    // larger ArrayBuffer the registry still holds for the address.
    [
      'readInt64 past a 16-byte view whose address once had an 8 KiB view, after munmap',
      async () => {
        const at = pages(2);
        b._reinterpret(NULL, 2 * PAGE, at);
        assert.strictEqual(munmap(at + PAGE, PAGE), 0);
        const small = b._reinterpret(NULL, 16, at);
        return () => b.readInt64(small, PAGE);
      },
      (at) => ({ name: 'RangeError', message: notMapped('readInt64', 8, at + PAGE, 'readable') }),
    ],
    [
      'readInt64 past a view of raw memory after munmap of the page',
      async () => {
        const at = pages(2);
        const view = b._reinterpret(NULL, 2 * PAGE, at);
        b.readInt64(view, PAGE);
        assert.strictEqual(munmap(at + PAGE, PAGE), 0);
        return () => b.readInt64(view, PAGE);
      },
      (at) => ({ name: 'RangeError', message: notMapped('readInt64', 8, at + PAGE, 'readable') }),
    ],

    // Spoofed properties: the range proven is the one the add-on touches.
    [
      'readInt64 on a view of raw memory with its own lying buffer, byteOffset and byteLength',
      async () => {
        const at = pageThenHole();
        const view = spoof(b._reinterpret(NULL, 16, at));
        return () => b.readInt64(view, PAGE);
      },
      (at) => ({ name: 'RangeError', message: notMapped('readInt64', 8, at + PAGE, 'readable') }),
    ],
    [
      'writeInt64 on a subclass of Uint8Array over raw memory that lies about its bounds',
      async () => {
        const at = pageThenHole();
        const view = b._reinterpret(NULL, 16, at);
        class Roomy extends Uint8Array {
          get byteLength() {
            return 1 << 24;
          }
          get byteOffset() {
            return 0;
          }
          get buffer() {
            return new ArrayBuffer(1 << 24);
          }
        }
        const roomy = new Roomy(view.buffer, view.byteOffset, 16);
        return () => b.writeInt64(roomy, PAGE, 1);
      },
      (at) => ({ name: 'RangeError', message: notMapped('writeInt64', 8, at + PAGE, 'writable') }),
    ],
    [
      'readInt64 past a view of raw memory while ArrayBuffer.prototype.byteLength lies',
      async () => {
        const at = pageThenHole();
        const view = b._reinterpret(NULL, 16, at);
        const own = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength');
        Object.defineProperty(ArrayBuffer.prototype, 'byteLength', {
          get() {
            return 1 << 24;
          },
          configurable: true,
        });
        return () => {
          try {
            return b.readInt64(view, PAGE);
          } finally {
            Object.defineProperty(ArrayBuffer.prototype, 'byteLength', own);
          }
        };
      },
      (at) => ({ name: 'RangeError', message: notMapped('readInt64', 8, at + PAGE, 'readable') }),
    ],
    [
      'writeInt64 a page past an 8-byte Buffer with a lying own buffer property',
      async () => {
        const eight = Buffer.alloc(8);
        Object.defineProperty(eight, 'buffer', { value: new ArrayBuffer(1 << 20) });
        return { call: () => b.writeInt64(eight, PAGE, 1), memory: eight };
      },
      (_at, memory) => ({
        name: 'RangeError',
        message: `writeInt64: 8 bytes at 0x${raw.hexAddress(memory, PAGE)} run ${PAGE} bytes past the end of the Buffer's memory (8 bytes)`,
      }),
    ],
    [
      'readInt64 after getters that mprotect the page when they run',
      async () => {
        const at = pages(1);
        const view = spoof(b._reinterpret(NULL, 16, at), () => mprotect(at, PAGE, 0));
        ran.count = 0;
        return {
          call: () => {
            const result = b.readInt64(view, 8);
            assert.strictEqual(ran.count, 0, 'a getter ran');
            return result;
          },
          control: () => raw.readInt64(view, 8),
        };
      },
      { same: true },
    ],
    [
      'the offset as an object whose valueOf unmaps the page',
      async () => {
        const at = pages(1);
        const view = b._reinterpret(NULL, 16, at);
        const offset = {
          valueOf() {
            munmap(at, PAGE);
            return 8;
          },
        };
        return () => b.readInt64(view, offset);
      },
      { name: 'TypeError', message: 'readInt64: the offset (argument 1) must be an integral Number, not an object' },
    ],

    // Resizable and detached buffers.
    ...[
      ['readInt64', (v, m) => m.readInt64(v, 0)],
      ['writeInt64', (v, m) => m.writeInt64(v, 0, 1)],
      ['readCString', (v, m) => m.readCString(v, 0)],
      ['reinterpret', (v, m) => describeResult(m._reinterpret(v, 8, 0))],
    ].map(([op, call]) => [
      `${op} on a view of a resizable ArrayBuffer that shrank below it`,
      async () => {
        if (!RESIZABLE) return { skip: NO_RESIZABLE };
        const rab = new ArrayBuffer(64 * PAGE, { maxByteLength: 256 * PAGE });
        const view = Buffer.from(rab, 32 * PAGE, 64);
        rab.resize(16);
        if (!SHRUNK_VIEWS_KEEP_THEIR_PLACE) {
          return { call: () => call(view, b), control: () => call(view, raw) };
        }
        return () => call(view, b);
      },
      SHRUNK_VIEWS_KEEP_THEIR_PLACE
        ? {
            name: 'RangeError',
            message: `${op}: the buffer (argument 0) lies outside its ArrayBuffer, which shrank to 16 bytes`,
          }
        : { same: true },
    ]),
    [
      'readInt64 inside a length-tracking view of a resizable ArrayBuffer that grew',
      async () => {
        if (!RESIZABLE) return { skip: NO_RESIZABLE };
        const rab = new ArrayBuffer(8, { maxByteLength: 64 });
        const view = new Uint8Array(rab);
        rab.resize(64);
        view[56] = 7;
        return { call: () => b.readInt64(view, 56), control: () => raw.readInt64(view, 56) };
      },
      { same: true },
    ],
    [
      'readInt64 past a length-tracking view of a resizable ArrayBuffer that shrank',
      async () => {
        if (!RESIZABLE) return { skip: NO_RESIZABLE };
        const rab = new ArrayBuffer(64, { maxByteLength: 64 });
        const view = new Uint8Array(rab);
        rab.resize(8);
        return { call: () => b.readInt64(view, 8), memory: view };
      },
      (_at, memory) => ({
        name: 'RangeError',
        message: `readInt64: 8 bytes at 0x${raw.hexAddress(memory, 8)} run 8 bytes past the end of the Buffer's memory (8 bytes)`,
      }),
    ],
    ...['readInt64', 'readCString', 'reinterpret'].map((op) => [
      `${op} at offset 8 of a detached view`,
      async () => {
        const source = new ArrayBuffer(16);
        const view = Buffer.from(source);
        structuredClone(source, { transfer: [source] });
        return () =>
          op === 'readInt64'
            ? b.readInt64(view, 8)
            : op === 'readCString'
              ? b.readCString(view, 8)
              : b._reinterpret(view, 8, 8);
      },
      { name: 'TypeError', message: `${op}: the buffer (argument 0) views a detached ArrayBuffer` },
    ]),

    // Bare pointers and one-byte views are probed.
    [
      '_reinterpret of one byte at a bare pointer into a hole',
      async () => {
        const at = pageThenHole();
        const slot = Buffer.alloc(8);
        slot.writeBigUInt64LE(BigInt(at + PAGE));
        const bare = b.readPointer(slot, 0);
        return () => b._reinterpret(bare, 1)[0];
      },
      (at) => ({ name: 'RangeError', message: notMapped('reinterpret', 1, at + PAGE, 'readable') }),
    ],
    [
      'readInt64 through a bare pointer into a hole',
      async () => {
        const at = pageThenHole();
        const slot = Buffer.alloc(8);
        slot.writeBigUInt64LE(BigInt(at + PAGE));
        const bare = b.readPointer(slot, 0);
        return () => b.readInt64(bare, 0);
      },
      (at) => ({ name: 'RangeError', message: notMapped('readInt64', 8, at + PAGE, 'readable') }),
    ],
    [
      'readPointer of one byte where a pointer points into a hole',
      async () => {
        const at = pageThenHole();
        const slot = Buffer.alloc(8);
        slot.writeBigUInt64LE(BigInt(at + PAGE));
        return { call: () => b.readPointer(slot, 0, 1)[0], memory: slot };
      },
      (at, slot) => ({
        name: 'RangeError',
        message: `readPointer: 1 byte at ${hex(at + PAGE)}, where the pointer at 0x${raw.hexAddress(slot)} points, is not mapped readable`,
      }),
    ],

    // Dead pointers, in the very task of the collection.
    ...[
      ['readInt64', (t) => b.readInt64(NULL, t + 8)],
      ['writeInt64', (t) => b.writeInt64(NULL, t + 8, 1)],
      ['reinterpret', (t) => b._reinterpret(NULL, 8, t + 8)],
      ['readCString', (t) => b.readCString(NULL, t + 8)],
    ].map(([op, call]) => [
      `${op} inside the bytes of a Buffer collected in the same task`,
      async () => {
        const { target } = await pointerToCollectable();
        return {
          call: () => {
            global.gc();
            return call(target);
          },
          memory: target,
        };
      },
      (_at, target) => ({
        name: 'Error',
        message: `${op}: ${op === 'readCString' ? '1 byte' : '8 bytes'} at ${hex(target + 8)} ${op === 'readCString' ? DEAD.replace(/^lie/, 'lies') : DEAD}`,
      }),
    ]),
    [
      'readPointer of a slot whose Buffer was collected in the same task',
      async () => {
        const { slot, target } = await pointerToCollectable();
        return {
          call: () => {
            global.gc();
            return b.readPointer(slot, 0, 8);
          },
          memory: { slot, target },
        };
      },
      (_at, { slot, target }) => ({
        name: 'Error',
        message:
          `readPointer: the pointer at 0x${raw.hexAddress(slot)} points at the memory of a collected Buffer (${hex(target)}); ` +
          'write it with _writePointer(buffer, offset, value, true) (retain) to keep that Buffer alive',
      }),
    ],

    // Retained targets keep their bounds.
    [
      'readPointer past a Buffer stored with retain',
      async () => {
        const slot = Buffer.alloc(8);
        b._writePointer(slot, 0, Buffer.alloc(16), true);
        return { call: () => b.readPointer(slot, 0, 64), memory: slot };
      },
      (_at, slot) => ({
        name: 'RangeError',
        message:
          `readPointer: 64 bytes at ${hex(Number(slot.readBigUInt64LE()))}, where the pointer at 0x${raw.hexAddress(slot)} points, ` +
          "run 48 bytes past the end of the Buffer's memory (16 bytes from there)",
      }),
    ],
    [
      'writeInt64 32 bytes into the view of a 16-byte Buffer stored with retain',
      async () => {
        const slot = Buffer.alloc(8);
        const target = Buffer.alloc(16);
        b._writePointer(slot, 0, target, true);
        const view = b.readPointer(slot, 0, 16);
        return { call: () => b.writeInt64(view, 32, 1), memory: target };
      },
      (_at, target) => ({
        name: 'RangeError',
        message: `writeInt64: 8 bytes at 0x${raw.hexAddress(target, 32)} run 24 bytes past the end of the Buffer's memory (16 bytes)`,
      }),
    ],

    // Long ranges are asked of the mapping list, not page by page.
    [
      '_reinterpret of 16 GiB from a mapped page',
      async () => {
        const at = pageThenHole();
        return () => b._reinterpret(NULL, 16 * GiB, at);
      },
      (at) => ({
        name: 'RangeError',
        message: `reinterpret: ${16 * GiB} bytes at ${hex(at)} are not mapped readable (only the first ${PAGE} bytes are)`,
      }),
    ],
  ];
}

// Valid calls in every function, on a Buffer whose own properties lie or
// throw: the checked call gives the raw call's result, and no getter runs.
function hostileValidCalls() {
  const calls = [
    ['address', (m, x) => m.address(x, 8) - raw.address(x)],
    ['hexAddress', (m, x) => m.hexAddress(x, 8).length],
    ['isNull', (m, x) => m.isNull(x, 8)],
    ['readObject', (m, x) => m.readObject(x, 40)],
    ['_writeObject', (m, x) => m._writeObject(x, 40, {})],
    ['readPointer', (m, x) => m.readPointer(x, 0, 4).length],
    ['_writePointer', (m, x) => m._writePointer(x, 0, x)],
    ['readInt64', (m, x) => m.readInt64(x, 8)],
    ['writeInt64', (m, x) => m.writeInt64(x, 8, 7)],
    ['readUInt64', (m, x) => m.readUInt64(x, 8)],
    ['writeUInt64', (m, x) => m.writeUInt64(x, 8, '9')],
    ['readCString', (m, x) => m.readCString(x, 16)],
    ['_reinterpret', (m, x) => m._reinterpret(x, 8, 8).length],
    ['_reinterpretUntilZeros', (m, x) => m._reinterpretUntilZeros(x, 1, 16).length],
  ];
  return calls.flatMap(([name, call]) =>
    [spoof, thrower].map((lie) => [
      `${name} on a Buffer whose own properties ${lie === spoof ? 'lie' : 'throw'}`,
      () => {
        const memory = () => {
          const x = Buffer.alloc(64);
          x.write('text', 16);
          raw._writePointer(x, 0, x, true);
          return x;
        };
        const expected = call(raw, memory());
        ran.count = 0;
        const actual = call(b, lie(memory()));
        assert.deepStrictEqual(actual, expected, name);
        assert.strictEqual(ran.count, 0, `${name}: a getter ran`);
      },
    ]),
  );
}

function describeResult(result) {
  if (ArrayBuffer.isView(result)) return `a Buffer of ${result.length}`;
  return String(result);
}

async function main() {
  const table = cases();
  if (mode === 'raw') {
    const [, setup] = table.find(([name]) => name === only);
    const made = await setup();
    const call = typeof made === 'function' ? made : made.call;
    try {
      console.log(`returned ${describeResult(call())}`);
    } catch (error) {
      console.log(`threw ${error.name}: ${error.message}`);
    }
    return;
  }
  for (const [name, setup, expected] of table) {
    firstMapped = null;
    const made = await setup();
    const { call, memory, control, skip } = typeof made === 'function' ? { call: made } : made;
    if (skip) {
      console.log(`${name}: skipped, ${skip}`);
      continue;
    }
    if (expected.same) {
      assert.strictEqual(call(), control(), name);
      console.log(`${name}: as raw`);
      continue;
    }
    const want = typeof expected === 'function' ? expected(firstMapped, memory) : expected;
    assert.throws(call, want, name);
    console.log(`${name}: ${want.name}`);
  }
  for (const [name, check] of hostileValidCalls()) {
    check();
    console.log(`${name}: as raw`);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

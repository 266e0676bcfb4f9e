'use strict';
// The layout API through bytewell/checked/layout: accesses through an
// address are proven field by field, when they are made, and a refusal
// names the layer's operation and field.
//   node checked-layout-attacks.js checked   every case through
//       bytewell/checked/layout: each raises its error (class and full
//       message); prints one line per case.
//   node checked-layout-attacks.js raw NAME  the case NAME through
//       bytewell/layout on the raw module: prints what it returned or threw
//       (or dies of its signal).
const assert = require('node:assert');
const path = require('node:path');
const koffi = require('koffi');

const [mode, only] = process.argv.slice(2);
const root = process.env.BYTEWELL_ROOT || path.join(__dirname, '..', '..');
const raw = require(root);
const layout = require(path.join(root, 'lib', mode === 'checked' ? 'checked/layout' : 'layout'));

const libc = koffi.load('libc.so.6');
const mmap = libc.func('uintptr_t mmap(uintptr_t addr, size_t len, int prot, int flags, int fd, intptr_t off)');
const munmap = libc.func('int munmap(uintptr_t addr, size_t len)');
const mprotect = libc.func('int mprotect(uintptr_t addr, size_t len, int prot)');
const PAGE = 4096;
const hex = (n) => `0x${n.toString(16).toUpperCase().padStart(16, '0')}`;

function pages(count) {
  return mmap(0, count * PAGE, 3, 0x22, -1, 0);
}

const { 'struct tm': tm } = layout.cdef(`
  struct tm {
    int tm_sec; int tm_min; int tm_hour; int tm_mday; int tm_mon; int tm_year;
    int tm_wday; int tm_yday; int tm_isdst; long tm_gmtoff; const char *tm_zone;
  };`);
const holder = layout.struct({ any: 'void*', byte: 'uint8_t*' }, { name: 'holder' });
// The module whose functions make Buffers over an address in each mode.
const core = mode === 'checked' ? require(path.join(root, 'lib', 'checked')) : raw;
const points = layout.struct({ at: layout.pointer(tm) }, { name: 'points' });
const packet = layout.struct({ len: 'uint32_t', body: layout.counted('uint8_t', 'len') }, { name: 'packet' });
const tail = layout.struct({ n: 'uint32_t', items: layout.array('uint32_t', 0) }, { name: 'tail' });
const counter = layout.struct({ n: 'uint32_t' }, { name: 'counter' });
const util = require('node:util');
// Two pages whose first is filled with `byte`, the second unmapped.
function filledThenHole(byte) {
  const at = pages(2);
  raw._reinterpret(raw.NULL, PAGE, at).fill(byte);
  assert.strictEqual(munmap(at + PAGE, PAGE), 0);
  return at;
}
const one = layout.struct({ c: 'char' }, { name: 'one' });

// [name, setup returning the call and the expected error]
const cases = [
  [
    'a field of a view whose page was unmapped after the view was made',
    () => {
      const at = pages(1);
      const view = layout.view(tm, at);
      assert.strictEqual(munmap(at, PAGE), 0);
      return [
        () => view.tm_sec,
        { name: 'RangeError', message: `view struct tm.tm_sec: 4 bytes at ${hex(at)} are not mapped readable` },
      ];
    },
  ],
  [
    'a field written on the read-only page of a view',
    () => {
      const at = pages(2);
      const view = layout.view(tm, at + PAGE - 16);
      assert.strictEqual(mprotect(at + PAGE, PAGE, 1), 0);
      view.tm_mday = 1;
      return [
        () => {
          view.tm_year = 1;
        },
        {
          name: 'RangeError',
          message: `write struct tm.tm_year: 4 bytes at ${hex(at + PAGE + 4)} are not mapped writable`,
        },
      ];
    },
  ],
  [
    'a pointer field written on the read-only page of a view',
    () => {
      const at = pages(2);
      const view = layout.view(tm, at + PAGE - 48);
      assert.strictEqual(mprotect(at + PAGE, PAGE, 1), 0);
      view.tm_gmtoff = 1;
      return [
        () => {
          view.tm_zone = 'UTC';
        },
        {
          name: 'RangeError',
          message: `write struct tm.tm_zone: 8 bytes at ${hex(at + PAGE)} are not mapped writable`,
        },
      ];
    },
  ],
  [
    'a view of struct tm at an unmapped address',
    () => [
      () => layout.view(tm, 0x1000),
      { name: 'RangeError', message: 'view struct tm: 56 bytes at 0x0000000000001000 are not mapped readable' },
    ],
  ],
  [
    'a uint8_t read through a void* field at a hole',
    () => {
      const at = pages(2);
      assert.strictEqual(munmap(at + PAGE, PAGE), 0);
      const memory = layout.alloc(holder);
      raw.writeUInt64(memory, 0, at + PAGE);
      const view = layout.view(holder, memory);
      return [
        () => layout.read('uint8_t', view.any),
        { name: 'RangeError', message: `read uint8_t: 1 byte at ${hex(at + PAGE)} is not mapped readable` },
      ];
    },
  ],
  [
    'a struct { char c; } read through a void* field at a hole',
    () => {
      const at = pages(2);
      assert.strictEqual(munmap(at + PAGE, PAGE), 0);
      const memory = layout.alloc(holder);
      raw.writeUInt64(memory, 0, at + PAGE);
      const view = layout.view(holder, memory);
      return [
        () => layout.read(one, view.any),
        { name: 'RangeError', message: `read struct one: 1 byte at ${hex(at + PAGE)} is not mapped readable` },
      ];
    },
  ],
  [
    'a uint8_t* field of a struct in raw memory, pointing at a hole',
    () => {
      const at = pages(2);
      assert.strictEqual(munmap(at + PAGE, PAGE), 0);
      raw.writeUInt64(raw.NULL, at + 8, at + PAGE);
      const view = layout.view(holder, at);
      return [
        () => view.byte[0],
        {
          name: 'RangeError',
          message: `view struct holder.byte: 1 byte at ${hex(at + PAGE)}, where the pointer at ${hex(at + 8)} points, is not mapped readable`,
        },
      ];
    },
  ],
  [
    'an element of an array view whose page was unmapped',
    () => {
      const at = pages(2);
      const grid = layout.view(layout.array(layout.struct({ x: 'int', y: 'int' }, { name: 'point' }), 1024), at);
      assert.strictEqual(munmap(at + PAGE, PAGE), 0);
      return [
        () => grid[600].x,
        {
          name: 'RangeError',
          message: `view struct point[1024][600]: 8 bytes at ${hex(at + 4800)} are not mapped readable`,
        },
      ];
    },
  ],
  [
    'a field of a column whose page was unmapped',
    () => {
      const at = pages(2);
      const grid = layout.view(layout.array(layout.struct({ x: 'int', y: 'int' }, { name: 'point' }), 1024), at);
      const ys = grid.column('y');
      ys.get(0);
      assert.strictEqual(munmap(at + PAGE, PAGE), 0);
      return [
        () => ys.get(600),
        {
          name: 'RangeError',
          message: `view struct point[1024][600].y: 4 bytes at ${hex(at + 4804)} are not mapped readable`,
        },
      ];
    },
  ],
  [
    'a field through a Buffer that _reinterpret made, after munmap',
    () => {
      const at = pages(1);
      const view = layout.view(tm, core._reinterpret(core.NULL, PAGE, at));
      assert.strictEqual(munmap(at, PAGE), 0);
      return [
        () => view.tm_sec,
        { name: 'RangeError', message: `view struct tm.tm_sec: 4 bytes at ${hex(at)} are not mapped readable` },
      ];
    },
  ],
  [
    'a field through a Buffer that readPointer made, after munmap',
    () => {
      const at = pages(1);
      const slot = Buffer.alloc(8);
      raw.writeUInt64(slot, 0, at);
      const view = layout.view(tm, core.readPointer(slot, 0, PAGE));
      assert.strictEqual(munmap(at, PAGE), 0);
      return [
        () => view.tm_min,
        { name: 'RangeError', message: `view struct tm.tm_min: 4 bytes at ${hex(at + 4)} are not mapped readable` },
      ];
    },
  ],
  [
    'a read of a Buffer that fromAddress made, after munmap',
    () => {
      const at = pages(1);
      const buffer = layout.fromAddress(at, PAGE);
      assert.strictEqual(munmap(at, PAGE), 0);
      return [
        () => layout.read(tm, buffer),
        { name: 'RangeError', message: `read struct tm: 56 bytes at ${hex(at)} are not mapped readable` },
      ];
    },
  ],
  [
    "a read of a member's Buffer from bufferOf, after munmap",
    () => {
      const at = pages(1);
      const member = layout.bufferOf(layout.view(tm, at), 'tm_year');
      assert.strictEqual(munmap(at, PAGE), 0);
      return [
        () => layout.read('int', member),
        { name: 'RangeError', message: `read int: 4 bytes at ${hex(at + 20)} are not mapped readable` },
      ];
    },
  ],
  [
    'a view of the ArrayBuffer under a view over an address, after munmap',
    () => {
      const at = pages(1);
      const arrayBuffer = layout.bufferOf(layout.view(tm, at)).buffer;
      assert.strictEqual(munmap(at, PAGE), 0);
      return [
        () => layout.view(tm, arrayBuffer).tm_hour,
        { name: 'RangeError', message: `view struct tm: 56 bytes at ${hex(at)} are not mapped readable` },
      ];
    },
  ],
  [
    'JSON.stringify of a view whose page was unmapped',
    () => {
      const at = pages(1);
      const view = layout.view(tm, at);
      assert.strictEqual(munmap(at, PAGE), 0);
      return [
        () => JSON.stringify(view),
        { name: 'RangeError', message: `toJSON struct tm: 56 bytes at ${hex(at)} are not mapped readable` },
      ];
    },
  ],
  [
    'util.inspect of a view whose page was unmapped',
    () => {
      const at = pages(1);
      const view = layout.view(tm, at);
      assert.strictEqual(munmap(at, PAGE), 0);
      return [
        () => util.inspect(view),
        { name: 'RangeError', message: `inspect struct tm: 56 bytes at ${hex(at)} are not mapped readable` },
      ];
    },
  ],
  [
    'a counted member whose count runs into a hole',
    () => {
      const at = filledThenHole(0);
      const view = layout.view(packet, at + PAGE - 8);
      view.len = 64;
      return [
        () => view.body[60],
        {
          name: 'RangeError',
          message: `view struct packet.body: 64 bytes at ${hex(at + PAGE - 4)} are not mapped readable (only the first 4 bytes are)`,
        },
      ];
    },
  ],
  [
    'terminated with a max that reaches a hole before the terminator',
    () => {
      const at = filledThenHole(1);
      return [
        () => layout.terminated('uint8_t', at, 0, { max: 2 * PAGE }),
        {
          name: 'RangeError',
          message: `terminated uint8_t: the memory at ${hex(at)} reaches memory that is not mapped readable 4096 bytes on, before a terminating zero byte`,
        },
      ];
    },
  ],
  [
    'dump of a flexible array member that runs into a hole',
    () => {
      const at = pages(2);
      const buffer = core._reinterpret(core.NULL, PAGE + 8, at + PAGE - 8);
      assert.strictEqual(munmap(at + PAGE, PAGE), 0);
      return [
        () => layout.dump(tail, buffer),
        {
          name: 'RangeError',
          message: `dump struct tail: 36 bytes at ${hex(at + PAGE - 8)} are not mapped readable (only the first 8 bytes are)`,
        },
      ];
    },
  ],
  [
    'a field of a column written on a read-only page',
    () => {
      const at = pages(2);
      const grid = layout.view(layout.array(layout.struct({ x: 'int', y: 'int' }, { name: 'point' }), 1024), at);
      const xs = grid.column('x');
      xs.set(0, 1);
      assert.strictEqual(mprotect(at + PAGE, PAGE, 1), 0);
      return [
        () => xs.set(700, 1),
        {
          name: 'RangeError',
          message: `write struct point[1024][700].x: 4 bytes at ${hex(at + 5600)} are not mapped writable`,
        },
      ];
    },
  ],
  [
    'a pointer field followed again in the same job after its target was unmapped',
    () => {
      const at = pages(1);
      const memory = layout.alloc(points);
      raw.writeUInt64(memory, 0, at);
      assert.strictEqual(layout.read(points, memory).at.tm_sec, 0);
      assert.strictEqual(munmap(at, PAGE), 0);
      return [
        () => layout.read(points, memory).at.tm_sec,
        {
          name: 'RangeError',
          message: `view struct tm: 56 bytes at ${hex(at)} are not mapped readable`,
        },
      ];
    },
  ],
  [
    'an atomic load of a field whose page was unmapped',
    () => {
      const at = pages(1);
      const atomics = layout.atomics(layout.view(counter, at));
      assert.strictEqual(atomics.load('n'), 0);
      assert.strictEqual(munmap(at, PAGE), 0);
      return [
        () => atomics.load('n'),
        { name: 'RangeError', message: `atomics.load struct counter.n: 4 bytes at ${hex(at)} are not mapped readable` },
      ];
    },
  ],
  [
    'a char* field pointing at a hole',
    () => {
      const at = filledThenHole(0);
      raw.writeUInt64(raw.NULL, at + 48, at + PAGE);
      const view = layout.view(tm, at);
      return [
        () => view.tm_zone,
        {
          name: 'RangeError',
          message: `view struct tm.tm_zone: the string at ${hex(at + PAGE)} is not mapped readable`,
        },
      ];
    },
  ],
];

function main() {
  if (mode === 'raw') {
    const [, setup] = cases.find(([name]) => name === only);
    const [call] = setup();
    try {
      const result = call();
      console.log(`returned ${typeof result}`);
    } catch (error) {
      console.log(`threw ${error.name}: ${error.message}`);
    }
    return;
  }
  for (const [name, setup] of cases) {
    const [call, expected] = setup();
    assert.throws(call, expected, name);
    console.log(`${name}: ${expected.name}`);
  }
}

main();

'use strict';
// Calls each of the fourteen functions, and the typed layouts' view, read,
// write and alloc, with every hostile value in every argument position it
// reads, the other positions holding good values.
// Addresses stay inside memory this program owns: offsets whose conversion
// would leave the guard region are tried only where nothing is read or
// written through them, and every pointer slot read points at live memory.
// A call must return, or throw an Error, TypeError or RangeError with a
// message, and a call that throws must leave all the memory it could reach
// unchanged. Prints "calls tried: N" and exits 0; any violation is printed
// and exits 1. Run as a child process: a crash is a failed test.
const assert = require('node:assert');
const bytewell = require(process.env.BYTEWELL_ROOT || '../..');

// Guard region: 4 KiB, the addressed Buffer starts in its middle, so
// offsets within +-MARGIN stay inside. Two pointer slots at offsets 0 and 16
// point at `target`; the bytes after each pointer are zero, so the object
// slots read there are empty. Everything else is 'A', and the last 256
// bytes are zero so every scan for zeros stops inside.
const MARGIN = 1024;
const guard = Buffer.alloc(4096);
const view = guard.subarray(2048, 2048 + 64);
const target = Buffer.alloc(64, 0x42);
target[63] = 0;
function layout() {
  guard.fill(0x41);
  guard.fill(0, guard.length - 256);
  for (const at of [0, 16]) {
    bytewell._writePointer(view, at, target);
    view.fill(0, at + 8, at + 16);
  }
}
layout();

const detachedSource = new ArrayBuffer(16);
const detached = Buffer.from(detachedSource);
if (typeof detachedSource.transfer === 'function') detachedSource.transfer();
else structuredClone(detachedSource, { transfer: [detachedSource] });
assert.strictEqual(detached.buffer.byteLength, 0, 'the ArrayBuffer is detached');

const sharedBuffer = Buffer.from(new SharedArrayBuffer(64));
const float64 = new Float64Array([1, 2, 0, 0]);
const int16 = new Int16Array(16);
int16[0] = 3;
const dataView = new DataView(new ArrayBuffer(32));

function thrower(method) {
  return {
    [method]() {
      throw new Error(`${String(method)} threw`);
    },
  };
}

const HOSTILE = [
  ['undefined', undefined],
  ['null', null],
  ['true', true],
  ['false', false],
  ['0', 0],
  ['-1', -1],
  ['NaN', NaN],
  ['Infinity', Infinity],
  ['-Infinity', -Infinity],
  ['2**64', 2 ** 64],
  ["'abc'", 'abc'],
  ["'0x10'", '0x10'],
  ["''", ''],
  ['a Symbol', Symbol('hostile')],
  ['a BigInt', 12n],
  ['{}', {}],
  ['[]', []],
  ['a function', () => 1],
  ['an ArrayBuffer', new ArrayBuffer(8)],
  ['a Float64Array', float64],
  ['an Int16Array', int16],
  ['a DataView', dataView],
  ['a view of a detached ArrayBuffer', detached],
  ['a Buffer over a SharedArrayBuffer', sharedBuffer],
  ['valueOf throws', thrower('valueOf')],
  [
    'toString throws',
    {
      valueOf() {
        return {};
      },
      toString() {
        throw new Error('toString threw');
      },
    },
  ],
  ['Symbol.toPrimitive throws', thrower(Symbol.toPrimitive)],
];

// Every byte that a call could write.
const MEMORY = [
  guard,
  target,
  sharedBuffer,
  new Uint8Array(float64.buffer),
  new Uint8Array(int16.buffer),
  new Uint8Array(dataView.buffer),
];

// The offset that ToNumber and the signed 64-bit conversion give, or
// undefined when the conversion throws.
function offsetOf(value) {
  let number;
  try {
    number = +value;
  } catch {
    return undefined;
  }
  return Number.isFinite(number) ? Math.trunc(number) : 0;
}

// name, good arguments, positions read, offset position, whether memory is
// reached through the address.
const FUNCTIONS = [
  ['address', [view, 0], [0, 1], 1, false],
  ['hexAddress', [view, 0], [0, 1], 1, false],
  ['isNull', [view, 0], [0, 1], 1, false],
  ['readObject', [view, 0], [0, 1], 1, true],
  ['_writeObject', [view, 0, {}], [0, 1, 2], 1, true],
  ['readPointer', [view, 0, 8], [0, 1, 2], 1, true],
  ['_writePointer', [view, 0, target, false], [0, 1, 2, 3], 1, true],
  ['readInt64', [view, 0], [0, 1], 1, true],
  ['writeInt64', [view, 0, 5], [0, 1, 2], 1, true],
  ['readUInt64', [view, 0], [0, 1], 1, true],
  ['writeUInt64', [view, 0, 5], [0, 1, 2], 1, true],
  ['readCString', [view, 0], [0, 1], 1, true],
  ['_reinterpret', [view, 8, 0], [0, 1, 2], 2, true],
  ['_reinterpretUntilZeros', [view, 1, 0], [0, 1, 2], 2, true],
];
assert.strictEqual(FUNCTIONS.length, 14);

// The typed layouts over the same memory (an int, a char* that holds NULL
// and a void* that points at `target`). Their offsets are checked against
// the memory, so every offset is tried. A number or a BigInt as memory is
// an address, trusted as the module trusts one, so it is tried only with
// view, which reads nothing; other memory is read only where its pointer
// fields hold NULL (a Float64Array's bytes are no pointer).
const typed = require(`${process.env.BYTEWELL_ROOT || '../..'}/lib/layout/index.js`);
const entry = typed.struct({ id: 'int', name: 'char*', next: 'void*' });
const LAYOUT = [
  ['view', [entry, view, 0], [0, 1, 2]],
  ['read', [entry, view, 0], [0, 1, 2]],
  ['write', [entry, view, 0, { id: 1 }], [0, 1, 2, 3]],
  ['alloc', [entry, { id: 1 }], [0, 1]],
];
function readableAsEntry(name, value) {
  if (typeof value === 'number' || typeof value === 'bigint') return false;
  if (name !== 'layout.read' || value === view) return true;
  if (!ArrayBuffer.isView(value) && !(value instanceof ArrayBuffer)) return true;
  if (value.byteLength < entry.size) return true;
  const bytes = ArrayBuffer.isView(value)
    ? new Uint8Array(value.buffer, value.byteOffset, value.byteLength)
    : new Uint8Array(value);
  return bytes.subarray(8, entry.size).every((byte) => byte === 0);
}
for (const [name, good, positions] of LAYOUT) {
  FUNCTIONS.push([`layout.${name}`, good, positions, -1, false, name === 'view' ? -1 : 1]);
}

const ERROR_CLASSES = new Set(['Error', 'TypeError', 'RangeError']);
const failures = [];
let tried = 0;
let threw = 0;

for (const [name, good, positions, offsetAt, reaches, addressAt = -1] of FUNCTIONS) {
  const fn = name.startsWith('layout.') ? typed[name.slice(7)] : bytewell[name];
  for (const position of positions) {
    for (const [label, value] of HOSTILE) {
      if (position === addressAt && !readableAsEntry(name, value)) continue;
      if (reaches && position === offsetAt) {
        const offset = offsetOf(value);
        if (offset !== undefined && Math.abs(offset) > MARGIN) continue;
      }
      const args = good.slice();
      args[position] = value;
      const before = MEMORY.map((bytes) => Buffer.from(bytes));
      const where = `${name} with ${label} as argument ${position}`;
      tried += 1;
      try {
        fn(...args);
      } catch (error) {
        threw += 1;
        if (
          !(error instanceof Error) ||
          !ERROR_CLASSES.has(error.name) ||
          typeof error.message !== 'string' ||
          error.message === ''
        ) {
          failures.push(`${where} threw ${String(error)}`);
        }
        MEMORY.forEach((bytes, i) => {
          if (!before[i].equals(bytes)) failures.push(`${where} threw and changed memory ${i}`);
        });
        continue;
      }
      // Clears what a successful slot write made, so no reference is left
      // in memory that layout() overwrites.
      if (name === '_writeObject') {
        const clear = args.slice();
        clear[2] = null;
        fn(...clear);
      }
      layout();
      sharedBuffer.fill(0);
      float64.set([1, 2, 0, 0]);
      int16.fill(0);
      int16[0] = 3;
    }
  }
}

console.log(`calls tried: ${tried} (${threw} threw)`);
if (failures.length > 0) {
  console.log(failures.join('\n'));
  process.exit(1);
}

'use strict';
// The mistakes that end a raw-mode program with a signal or a wrong
// result, made on purpose.
//   node checked-mistakes.js checked   every case through bytewell/checked:
//       each must raise its error (class and full message) and leave the
//       memory it was asked to write unchanged; prints one line per case.
//   node checked-mistakes.js raw NAME  the case NAME through the raw module:
//       prints what it returned or threw (or dies of its signal).
//   node checked-mistakes.js checked sandboxed  the checked table under a
//       seccomp filter that forbids process_vm_readv and the two futex
//       operations the probe uses, so that every answer comes
//       from /proc/self/maps (linux-x64 only); prints the probe's methods
//       at the end.
// Pages come from libc's mmap through koffi: one read-write page followed
// by an unmapped one, and one read-only page.
const assert = require('node:assert');
const fs = require('node:fs');
const { forbidProbeCalls } = require('../support/seccomp');
const koffi = require('koffi');
const { Worker } = require('node:worker_threads');
const { gcUntil, turn } = require('../support/gc');

const [mode, only] = process.argv.slice(2);
const path = require('node:path');
const root = process.env.BYTEWELL_ROOT || path.join(__dirname, '..', '..');
const raw = require(root);
const b = mode === 'checked' ? require(path.join(root, 'lib', 'checked')) : raw;
const { NULL } = b;

const libc = koffi.load('libc.so.6');
const mmap = libc.func('uintptr_t mmap(uintptr_t addr, size_t len, int prot, int flags, int fd, intptr_t off)');
const mprotect = libc.func('int mprotect(uintptr_t addr, size_t len, int prot)');
const PROT_NONE = 0;
const PROT_READ = 1;
const PROT_WRITE = 2;
const MAP_PRIVATE_ANONYMOUS = 0x22;
const PAGE = 4096;

const pages = mmap(0, 3 * PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE_ANONYMOUS, -1, 0);
// The middle page allows no access at all. A hole left by munmap would not
// do: any one-page mapping the host makes later (Bun makes some while the
// cases are set up) may take its place.
assert.strictEqual(mprotect(pages + PAGE, PAGE, PROT_NONE), 0);
const readWrite = pages; // then a page no one may read
const readOnly = pages + 2 * PAGE;
raw._reinterpret(NULL, PAGE, readWrite).fill(0x41);
raw._reinterpret(NULL, PAGE, readOnly).fill(0x52);
assert.strictEqual(mprotect(readOnly, PAGE, PROT_READ), 0);

const hex = (n) => `0x${n.toString(16).toUpperCase().padStart(16, '0')}`;
const at = (buffer, offset = 0) => `0x${raw.hexAddress(buffer, offset)}`;
const ZERO_FILLED = 'an object slot must start zero-filled (Buffer.alloc, not Buffer.allocUnsafe)';
const RETAIN = 'write it with _writePointer(buffer, offset, value, true) (retain) to keep that Buffer alive';

// A worker's memory after the worker has exited: a Buffer too large for
// the malloc heap, so that freeing it unmaps it.
function exitedWorkerMemory() {
  return new Promise((resolve, reject) => {
    const worker = new Worker(
      `
      const { parentPort } = require('node:worker_threads');
      const { address } = require(${JSON.stringify(root)});
      const big = Buffer.alloc(64 * 1024 * 1024, 1);
      parentPort.postMessage(address(big));
    `,
      { eval: true },
    );
    let where;
    worker.on('message', (address) => {
      where = address;
    });
    worker.on('error', reject);
    worker.on('exit', () => resolve(where));
  });
}

// Whether the mapping list holds `address`: an allocator may keep freed
// memory mapped (AddressSanitizer's quarantine does).
function mapped(address) {
  return fs
    .readFileSync('/proc/self/maps', 'utf8')
    .split('\n')
    .some((line) => {
      const [start, end] = line
        .split(' ')[0]
        .split('-')
        .map((hexText) => parseInt(hexText, 16));
      return address >= start && address < end;
    });
}

// A slot holding a pointer, written without retain, to a Buffer that has
// since been collected.
async function deadPointer() {
  const slot = Buffer.alloc(8);
  let collected = false;
  const registry = new FinalizationRegistry(() => {
    collected = true;
  });
  (() => {
    const target = Buffer.alloc(64, 0x44);
    registry.register(target, 'target');
    b._writePointer(slot, 0, target);
  })();
  await gcUntil(() => collected, { message: 'the pointed-to Buffer collected' });
  // The checked module hears of the collection from a finalization callback
  // of its own, which the engine may run a task or two after ours.
  for (let i = 0; i < 4; i++) await turn();
  return { slot, stored: Number(slot.readBigUInt64LE()) };
}

async function cases() {
  const four = Buffer.alloc(4);
  const eight = Buffer.alloc(8, 0x11);
  const slot = Buffer.alloc(8);
  const garbage = Buffer.allocUnsafe(24).fill(0xa5);
  const workerMemory = await exitedWorkerMemory();
  const { slot: deadSlot, stored } = await deadPointer();
  const readOnlyView = raw._reinterpret(NULL, 16, readOnly);
  const dataView = new DataView(new ArrayBuffer(16), 12);
  const shared = Buffer.from(new SharedArrayBuffer(8));
  const int16 = new Int16Array(8).subarray(6);
  const detachedSource = new ArrayBuffer(16);
  const detached = Buffer.from(detachedSource);
  structuredClone(detachedSource, { transfer: [detachedSource] });

  // [name, call, expected error, the memory it must leave unchanged, why the
  // case cannot be made here]
  return [
    [
      'readCString at NULL + 8',
      () => b.readCString(NULL, 8),
      { name: 'RangeError', message: 'readCString: the string at 0x0000000000000008 is not mapped readable' },
    ],
    [
      'readInt64 on a 4-byte Buffer',
      () => b.readInt64(four),
      {
        name: 'RangeError',
        message: `readInt64: 8 bytes at ${at(four)} run 4 bytes past the end of the Buffer's memory (4 bytes)`,
      },
    ],
    [
      'readUInt64 before a Buffer',
      () => b.readUInt64(eight, -2),
      {
        name: 'RangeError',
        message: `readUInt64: 8 bytes at ${at(eight, -2)} start 2 bytes before the Buffer's memory (8 bytes)`,
      },
    ],
    [
      'writeInt64 on a 4-byte Buffer',
      () => b.writeInt64(four, 0, -1),
      {
        name: 'RangeError',
        message: `writeInt64: 8 bytes at ${at(four)} run 4 bytes past the end of the Buffer's memory (4 bytes)`,
      },
      four,
    ],
    [
      '_writeObject into an 8-byte Buffer',
      () => b._writeObject(eight, 0, {}),
      {
        name: 'RangeError',
        message: `writeObject: 24 bytes at ${at(eight)} run 16 bytes past the end of the Buffer's memory (8 bytes)`,
      },
      eight,
    ],
    [
      'readObject over 8 bytes',
      () => b.readObject(eight),
      {
        name: 'RangeError',
        message: `readObject: 24 bytes at ${at(eight)} run 16 bytes past the end of the Buffer's memory (8 bytes)`,
      },
    ],
    [
      '_writePointer past a Buffer',
      () => b._writePointer(eight, 4, four),
      {
        name: 'RangeError',
        message: `writePointer: 8 bytes at ${at(eight, 4)} run 4 bytes past the end of the Buffer's memory (8 bytes)`,
      },
      eight,
    ],
    [
      'readInt64 at NULL + 8',
      () => b.readInt64(NULL, 8),
      { name: 'RangeError', message: 'readInt64: 8 bytes at 0x0000000000000008 are not mapped readable' },
    ],
    [
      'writeUInt64 at NULL + 8',
      () => b.writeUInt64(NULL, 8, 1),
      { name: 'RangeError', message: 'writeUInt64: 8 bytes at 0x0000000000000008 are not mapped writable' },
    ],
    [
      '_reinterpret over unmapped memory',
      () => b._reinterpret(NULL, 16, 8),
      { name: 'RangeError', message: 'reinterpret: 16 bytes at 0x0000000000000008 are not mapped readable' },
    ],
    [
      '_reinterpret across the end of a mapping',
      () => b._reinterpret(NULL, 32, readWrite + PAGE - 16),
      {
        name: 'RangeError',
        message: `reinterpret: 32 bytes at ${hex(readWrite + PAGE - 16)} are not mapped readable (only the first 16 bytes are)`,
      },
    ],
    [
      '_reinterpret past a Buffer',
      () => b._reinterpret(eight, 9),
      {
        name: 'RangeError',
        message: `reinterpret: 9 bytes at ${at(eight)} run 1 byte past the end of the Buffer's memory (8 bytes)`,
      },
    ],
    [
      '_reinterpretUntilZeros at NULL + 8',
      () => b._reinterpretUntilZeros(NULL, 2, 8),
      { name: 'RangeError', message: 'reinterpretUntilZeros: the memory at 0x0000000000000008 is not mapped readable' },
    ],
    [
      'readCString into an unmapped page',
      () => b.readCString(NULL, readWrite + PAGE - 6),
      {
        name: 'RangeError',
        message: `readCString: the string at ${hex(readWrite + PAGE - 6)} reaches memory that is not mapped readable 6 bytes on, before a terminating zero byte`,
      },
    ],
    [
      '_reinterpretUntilZeros into an unmapped page',
      () => b._reinterpretUntilZeros(NULL, 4, readWrite),
      {
        name: 'RangeError',
        message: `reinterpretUntilZeros: the memory at ${hex(readWrite)} reaches memory that is not mapped readable 4096 bytes on, before a terminating unit of 4 bytes of zeros`,
      },
    ],
    [
      'readCString past a Buffer',
      () => b.readCString(eight),
      {
        name: 'RangeError',
        message: `readCString: the string at ${at(eight)} runs past the end of the Buffer's memory (8 bytes) without a terminating zero byte`,
      },
    ],
    [
      'writeInt64 into read-only memory',
      () => b.writeInt64(NULL, readOnly, 7),
      { name: 'RangeError', message: `writeInt64: 8 bytes at ${hex(readOnly)} are not mapped writable` },
      readOnlyView,
    ],
    [
      'writeInt64 through a view of read-only memory',
      () => b.writeInt64(b._reinterpret(NULL, 16, readOnly), 8, 7),
      { name: 'RangeError', message: `writeInt64: 8 bytes at ${hex(readOnly + 8)} are not mapped writable` },
      readOnlyView,
    ],
    [
      '_writePointer into read-only memory',
      () => b._writePointer(NULL, readOnly, eight),
      { name: 'RangeError', message: `writePointer: 8 bytes at ${hex(readOnly)} are not mapped writable` },
      readOnlyView,
    ],
    [
      'reading the memory of an exited worker',
      () => b.readInt64(NULL, workerMemory),
      { name: 'RangeError', message: `readInt64: 8 bytes at ${hex(workerMemory)} are not mapped readable` },
      undefined,
      mapped(workerMemory) && "the allocator kept the exited worker's memory mapped",
    ],
    [
      'following a pointer to a collected Buffer',
      () => b.readPointer(deadSlot, 0, 64),
      {
        name: 'Error',
        message: `readPointer: the pointer at ${at(deadSlot)} points at the memory of a collected Buffer (${hex(stored)}); ${RETAIN}`,
      },
    ],
    [
      'viewing the memory of a collected Buffer',
      () => b._reinterpret(NULL, 8, stored + 8),
      {
        name: 'Error',
        message: `reinterpret: 8 bytes at ${hex(stored + 8)} lie in the memory of a collected Buffer that a pointer stored without retain pointed at; write the pointer with _writePointer(buffer, offset, value, true) (retain) to keep that Buffer alive`,
      },
    ],
    [
      'a slot of unwritten bytes, read',
      () => b.readObject(garbage),
      {
        name: 'Error',
        message: `readObject: the object slot at ${at(garbage)} holds bytes no environment wrote; ${ZERO_FILLED}`,
      },
    ],
    [
      'a slot of unwritten bytes, written',
      () => b._writeObject(garbage, 0, {}),
      {
        name: 'Error',
        message: `writeObject: the object slot at ${at(garbage)} holds bytes no environment wrote; ${ZERO_FILLED}`,
      },
      garbage,
    ],
    // Views of every kind are memory JavaScript owns; a detached one has
    // no memory, so its address is 0, which the raw functions refuse.
    [
      "readInt64 past a DataView's ArrayBuffer",
      () => b.readInt64(dataView),
      {
        name: 'RangeError',
        message: `readInt64: 8 bytes at ${at(dataView)} run 4 bytes past the end of the Buffer's memory (16 bytes)`,
      },
    ],
    [
      'writeUInt64 past a SharedArrayBuffer',
      () => b.writeUInt64(shared, 4, 1),
      {
        name: 'RangeError',
        message: `writeUInt64: 8 bytes at ${at(shared, 4)} run 4 bytes past the end of the Buffer's memory (8 bytes)`,
      },
      shared,
    ],
    [
      'readUInt64 past an Int16Array',
      () => b.readUInt64(int16),
      {
        name: 'RangeError',
        message: `readUInt64: 8 bytes at ${at(int16)} run 4 bytes past the end of the Buffer's memory (16 bytes)`,
      },
    ],
    [
      'writeInt64 into a detached view',
      () => b.writeInt64(detached, 0, 1),
      { name: 'TypeError', message: 'writeInt64: Cannot write to nullptr pointer' },
    ],
    [
      "the offset 'abc'",
      () => b.readInt64(eight, 'abc'),
      {
        name: 'TypeError',
        message: 'readInt64: the offset (argument 1) must be an integral Number, not the string "abc"',
      },
    ],
    [
      'the offset {}',
      () => b.writeInt64(eight, {}, 1),
      { name: 'TypeError', message: 'writeInt64: the offset (argument 1) must be an integral Number, not an object' },
      eight,
    ],
    [
      'the offset NaN',
      () => b.address(eight, NaN),
      { name: 'RangeError', message: 'address: the offset (argument 1) must be an integral Number, not NaN' },
    ],
    [
      'the offset 1.5',
      () => b._reinterpret(eight, 4, 1.5),
      {
        name: 'RangeError',
        message: 'reinterpret: the offset (argument 2) must be an integral Number, not the number 1.5',
      },
    ],
    [
      "the offset '16'",
      () => b.hexAddress(eight, '16'),
      {
        name: 'TypeError',
        message: 'hexAddress: the offset (argument 1) must be an integral Number, not the string "16"',
      },
    ],
    [
      'a Symbol as offset',
      () => b.readInt64(eight, Symbol('offset')),
      { name: 'TypeError', message: 'readInt64: the offset (argument 1) must be an integral Number, not a Symbol' },
    ],
    [
      'an offset whose valueOf throws',
      () =>
        b.readCString(eight, {
          valueOf() {
            throw new Error('never called');
          },
        }),
      { name: 'TypeError', message: 'readCString: the offset (argument 1) must be an integral Number, not an object' },
    ],
    [
      'the offset null',
      () => b.readObject(Buffer.alloc(24), null),
      { name: 'TypeError', message: 'readObject: the offset (argument 1) must be an integral Number, not null' },
    ],
    [
      'a negative length',
      () => b.readPointer(slot, 0, -1),
      { name: 'RangeError', message: 'readPointer: the length (argument 2) must not be negative, not -1' },
    ],
    [
      'a negative size',
      () => b._reinterpret(eight, -8),
      { name: 'RangeError', message: 'reinterpret: the length (argument 1) must not be negative, not -8' },
    ],
    [
      'a fractional length',
      () => b._reinterpret(eight, 2.5),
      {
        name: 'RangeError',
        message: 'reinterpret: the length (argument 1) must be an integral Number, not the number 2.5',
      },
    ],
    [
      'a unit size above 32 bits',
      () => b._reinterpretUntilZeros(eight, 2 ** 32),
      {
        name: 'RangeError',
        message: 'reinterpretUntilZeros: the unit size (argument 1) must be at most 4294967295, not 4294967296',
      },
    ],
    [
      'a Buffer where a length was expected',
      () => b.readPointer(slot, 0, eight),
      { name: 'TypeError', message: 'readPointer: the length (argument 2) must be an integral Number, not a Buffer' },
    ],
    [
      'a length where a Buffer was expected',
      () => b.readInt64(8, 0),
      {
        name: 'TypeError',
        message:
          'readInt64: the buffer (argument 0) must be a Buffer, not the number 8; to name memory at an address, pass NULL as the buffer and the address as the offset',
      },
    ],
    [
      'a length where the pointed-to Buffer was expected',
      () => b._writePointer(slot, 0, 8),
      { name: 'TypeError', message: 'writePointer: Buffer instance expected as third argument' },
      slot,
    ],
  ];
}

async function main() {
  if (only === 'sandboxed') forbidProbeCalls(libc, raw);
  const table = await cases();
  if (mode === 'raw') {
    const [, call, , , skip] = table.find(([name]) => name === only);
    if (skip) {
      console.log(`skipped, ${skip}`);
      return;
    }
    try {
      const result = call();
      console.log(`returned ${typeof result === 'object' ? `a Buffer of ${result.length}` : String(result)}`);
    } catch (error) {
      console.log(`threw ${error.name}: ${error.message}`);
    }
    return;
  }
  for (const [name, call, expected, memory, skip] of table) {
    if (skip) {
      console.log(`${name}: skipped, ${skip}`);
      continue;
    }
    const before = memory && Buffer.from(memory);
    assert.throws(call, expected, name);
    if (memory) assert.ok(before.equals(memory), `${name}: the memory changed`);
    console.log(`${name}: ${expected.name}`);
  }
  const { loadProbe } = require(path.join(root, 'lib', 'checked', 'probe'));
  console.log(`methods: ${JSON.stringify(loadProbe().methods())}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

'use strict';
// Calls made to fool checked mode (test/programs/checked-attacks.js): each
// raises its error or gives the raw result in checked mode, while the same
// calls through the raw module crash or touch what they should not.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runNode, assertCleanExit, describe } = require('../support/child');

const program = path.join(__dirname, '..', 'programs', 'checked-attacks.js');
const linux = process.platform === 'linux' && ['x64', 'arm64'].includes(process.arch);
const onLinux = { skip: !linux && 'the cases are made in pages from Linux mmap' };
const RAW = { BYTEWELL_CHECKED: '' };

test('every attack on checked mode raises its error or behaves as the raw call', onLinux, async (t) => {
  const result = await runNode({ file: program, args: ['checked'], flags: ['--expose-gc'], env: RAW });
  assertCleanExit(result, 'checked-attacks');
  const lines = result.stdout.trim().split('\n');
  for (const name of Object.keys(RAW_CONTROLS)) {
    assert.ok(
      lines.some((line) => line.startsWith(`${name}: `)),
      `${name} ran`,
    );
  }
  t.diagnostic(`${lines.length} cases`);
});

// What the raw module does with each case: the signal it dies of, or what
// it returns where it touches memory it should not without crashing at
// once (a write past a heap block may still crash the process later).
const WROTE = /^returned undefined$/;

// Node 18 has no resizable ArrayBuffer (the checked table skips those).
const resizable = typeof ArrayBuffer.prototype.resize === 'function';
// Node 26 reports a view that its ArrayBuffer shrank below as empty at the
// ArrayBuffer's start, where raw mode then reads safely: no crash to show.
function shrunkViewsKeepTheirPlace() {
  if (!resizable) return false;
  const { address } = require('../..');
  const rab = new ArrayBuffer(64, { maxByteLength: 64 });
  const view = new Uint8Array(rab, 32, 8);
  rab.resize(16);
  return address(view) === address(new Uint8Array(rab)) + 32;
}
const RAW_CONTROLS = {
  'writeInt64 on the read-only page of a view proven writable on its first': 'SIGSEGV',
  'writeUInt64 on the read-only page of a view proven writable on its first': 'SIGSEGV',
  '_writePointer on the read-only page of a view proven writable on its first': 'SIGSEGV',
  '_writeObject on the read-only page of a view proven writable on its first': 'SIGSEGV',
  'writeInt64 through a view made after mprotect, of memory written through an earlier view': 'SIGSEGV',
  'writeInt64 through the earlier view itself after mprotect': 'SIGSEGV',
  'readInt64 past a 16-byte view whose address once had an 8 KiB view, after munmap': 'SIGSEGV',
  'readInt64 past a view of raw memory after munmap of the page': 'SIGSEGV',
  'readInt64 on a view of raw memory with its own lying buffer, byteOffset and byteLength': 'SIGSEGV',
  'writeInt64 on a subclass of Uint8Array over raw memory that lies about its bounds': 'SIGSEGV',
  'readInt64 past a view of raw memory while ArrayBuffer.prototype.byteLength lies': 'SIGSEGV',
  'writeInt64 a page past an 8-byte Buffer with a lying own buffer property': WROTE,
  'the offset as an object whose valueOf unmaps the page': 'SIGSEGV',
  'readInt64 on a view of a resizable ArrayBuffer that shrank below it': 'SIGSEGV',
  'writeInt64 on a view of a resizable ArrayBuffer that shrank below it': 'SIGSEGV',
  'readCString on a view of a resizable ArrayBuffer that shrank below it': 'SIGSEGV',
  'reinterpret on a view of a resizable ArrayBuffer that shrank below it': /^returned a Buffer of 8$/,
  'readInt64 past a length-tracking view of a resizable ArrayBuffer that shrank': /^returned -?\d+$/,
  'readInt64 at offset 8 of a detached view': 'SIGSEGV',
  'readCString at offset 8 of a detached view': 'SIGSEGV',
  'reinterpret at offset 8 of a detached view': /^returned a Buffer of 8$/,
  '_reinterpret of one byte at a bare pointer into a hole': 'SIGSEGV',
  'readInt64 through a bare pointer into a hole': 'SIGSEGV',
  'readPointer of one byte where a pointer points into a hole': 'SIGSEGV',
  'readInt64 inside the bytes of a Buffer collected in the same task': /^returned -?\d+$/,
  'writeInt64 inside the bytes of a Buffer collected in the same task': WROTE,
  'reinterpret inside the bytes of a Buffer collected in the same task': /^returned a Buffer of 8$/,
  'readPointer of a slot whose Buffer was collected in the same task': /^returned a Buffer of 8$/,
  'readPointer past a Buffer stored with retain': /^returned a Buffer of 64$/,
  'writeInt64 32 bytes into the view of a 16-byte Buffer stored with retain': WROTE,
};

// Under the sanitizer run the raw mode's out-of-bounds accesses are what
// AddressSanitizer reports (and counts against the run), before any signal.
const rawCrashes = process.env.BYTEWELL_SANITIZER_RUN
  ? { skip: "AddressSanitizer reports the raw mode's out-of-bounds accesses itself" }
  : onLinux;

test('the same attacks through the raw module crash or touch memory they should not', rawCrashes, async () => {
  const cases = Object.entries(RAW_CONTROLS).filter(
    ([name]) =>
      (resizable || !/resizable/.test(name)) && (shrunkViewsKeepTheirPlace() || !/shrank below it$/.test(name)),
  );
  const results = await Promise.all(
    cases.map(([name]) =>
      runNode({
        file: program,
        args: ['raw', name],
        flags: ['--expose-gc'],
        env: RAW,
      }),
    ),
  );
  cases.forEach(([name, expected], i) => {
    const result = results[i];
    if (typeof expected === 'string') {
      assert.strictEqual(result.signal, expected, `${name}: ${describe(result)}`);
    } else if (!(expected === WROTE && result.signal !== null)) {
      assertCleanExit(result, name);
      assert.match(result.stdout.trim(), expected, name);
    }
  });
});

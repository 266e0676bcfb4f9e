'use strict';
// bytewell/checked/layout: the layout API on the checked module object,
// proving each access through an address field by field
// (test/programs/checked-layout-attacks.js), against bytewell/layout on
// the raw module, which crashes on the same calls.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runNode, assertCleanExit, describe } = require('../support/child');

const program = path.join(__dirname, '..', 'programs', 'checked-layout-attacks.js');
const linux = process.platform === 'linux' && ['x64', 'arm64'].includes(process.arch);
const onLinux = { skip: !linux && 'the cases are made in pages from Linux mmap' };
const RAW = { BYTEWELL_CHECKED: '' };

const CASES = [
  'a field of a view whose page was unmapped after the view was made',
  'a field written on the read-only page of a view',
  'a pointer field written on the read-only page of a view',
  'a view of struct tm at an unmapped address',
  'a uint8_t read through a void* field at a hole',
  'a struct { char c; } read through a void* field at a hole',
  'a uint8_t* field of a struct in raw memory, pointing at a hole',
  'an element of an array view whose page was unmapped',
  'a field of a column whose page was unmapped',
  'a field through a Buffer that _reinterpret made, after munmap',
  'a field through a Buffer that readPointer made, after munmap',
  'a read of a Buffer that fromAddress made, after munmap',
  "a read of a member's Buffer from bufferOf, after munmap",
  'a view of the ArrayBuffer under a view over an address, after munmap',
  'JSON.stringify of a view whose page was unmapped',
  'util.inspect of a view whose page was unmapped',
  'a counted member whose count runs into a hole',
  'terminated with a max that reaches a hole before the terminator',
  'dump of a flexible array member that runs into a hole',
  'a field of a column written on a read-only page',
  'a pointer field followed again in the same job after its target was unmapped',
  'an atomic load of a field whose page was unmapped',
  'a char* field pointing at a hole',
];

test(
  'through bytewell/checked/layout every access through an address is proven and named by the layer',
  onLinux,
  async () => {
    const result = await runNode({ file: program, args: ['checked'], flags: ['--expose-gc'], env: RAW });
    assertCleanExit(result, 'checked-layout-attacks');
    assert.deepStrictEqual(
      result.stdout
        .trim()
        .split('\n')
        .map((line) => line.replace(/: \w+$/, '')),
      CASES,
    );
  },
);

const rawCrashes = process.env.BYTEWELL_SANITIZER_RUN
  ? { skip: "AddressSanitizer reports the raw mode's out-of-bounds accesses itself" }
  : onLinux;

test('the same accesses through bytewell/layout on the raw module crash', rawCrashes, async () => {
  const crashing = CASES.filter((name) => name !== 'a view of struct tm at an unmapped address');
  const results = await Promise.all(crashing.map((name) => runNode({ file: program, args: ['raw', name], env: RAW })));
  for (const [i, name] of crashing.entries()) {
    assert.strictEqual(results[i].signal, 'SIGSEGV', `${name}: ${describe(results[i])}`);
  }
});

test('bytewell/checked/layout is the layout API, for require and import, and leaves bytewell/layout raw', async () => {
  const result = await runNode({ file: path.join(__dirname, '..', 'programs', 'checked-layout-subpath.js'), env: RAW });
  assertCleanExit(result, 'the subpath');
  assert.strictEqual(result.stdout, 'ok\n');
});

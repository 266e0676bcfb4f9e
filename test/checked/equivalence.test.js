'use strict';
// Checked and raw calls agree, call by call, over random valid calls on
// every kind of memory JavaScript owns and on raw memory from mmap and
// malloc (test/programs/checked-equivalence.js).
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runNode, assertCleanExit } = require('../support/child');

const linux = process.platform === 'linux';

test('checked and raw results are identical over random valid calls on every kind of memory', {
  skip: !linux && 'raw memory comes from the Linux C library',
}, async (t) => {
  const result = await runNode({
    file: path.join(__dirname, '..', 'programs', 'checked-equivalence.js'),
    args: ['4000', '3000'],
    env: { BYTEWELL_CHECKED: '' },
  });
  assertCleanExit(result, 'checked-equivalence');
  const counts = Object.fromEntries(
    result.stdout
      .trim()
      .split('\n')
      .map((line) => {
        const at = line.lastIndexOf(': ');
        return [line.slice(0, at), Number(line.slice(at + 2))];
      }),
  );
  for (const kind of [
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
    'DataView',
    'Buffer',
    'SharedArrayBuffer',
    // Node 18 has no resizable ArrayBuffer.
    ...(typeof ArrayBuffer.prototype.resize === 'function'
      ? ['resizable ArrayBuffer, fixed view', 'resizable ArrayBuffer, length-tracking view']
      : []),
  ]) {
    assert.strictEqual(counts[kind], 4000, kind);
  }
  for (const kind of ['mmap, through a view', 'mmap, by address', 'malloc, through a view', 'malloc, by address']) {
    assert.strictEqual(counts[kind], 3000, kind);
  }
  t.diagnostic(result.stdout.trim().replace(/\n/g, '; '));
});

test('bytewell/layout and bytewell/checked/layout agree over random valid calls of every layout operation', {
  skip: !linux && 'raw memory comes from the Linux C library',
}, async (t) => {
  const result = await runNode({
    file: path.join(__dirname, '..', 'programs', 'checked-layout-equivalence.js'),
    args: ['1500', '20260103'],
    env: { BYTEWELL_CHECKED: '' },
  });
  assertCleanExit(result, 'checked-layout-equivalence');
  assert.deepStrictEqual(
    result.stdout.trim().split('\n'),
    ['Buffer', 'Uint8Array', 'ArrayBuffer', 'SharedArrayBuffer', 'WebAssembly.Memory', 'mmap, by address'].map(
      (kind) => `${kind}: 1500`,
    ),
  );
  t.diagnostic(result.stdout.trim().replace(/\n/g, '; '));
});

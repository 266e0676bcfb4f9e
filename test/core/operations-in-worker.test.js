'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runNode, assertCleanExit } = require('../support/child');

test('the memory operations work inside a worker, which then exits cleanly', async () => {
  const result = await runNode({
    file: path.join(__dirname, '..', 'programs', 'worker-paths.js'),
    flags: ['--expose-gc'],
  });
  assertCleanExit(result, 'worker-paths');
  assert.deepStrictEqual(result.stdout.trim().split('\n'), [
    'addresses',
    'pointers',
    'int64',
    'strings',
    'objects',
    'tables',
  ]);
});

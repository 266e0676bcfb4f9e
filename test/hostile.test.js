'use strict';
// Hostile arguments in every position of every function, in a child process
// (test/programs/hostile-arguments.js says what each call must do).
const test = require('node:test');
const path = require('node:path');
const { runNode, assertCleanExit } = require('./support/child');

test('every function survives every hostile argument in every position', async (t) => {
  const result = await runNode({ file: path.join(__dirname, 'programs', 'hostile-arguments.js') });
  assertCleanExit(result, 'the hostile-arguments program');
  t.diagnostic(result.stdout.trim());
});

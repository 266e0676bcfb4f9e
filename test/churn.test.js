'use strict';
// Load and teardown at scale, each in a child process so that a crash is a
// failed test: worker churn (test/programs/worker-churn.js) and garbage
// collector churn (test/programs/gc-churn.js). Both print their figures.
const test = require('node:test');
const path = require('node:path');
const { runNode, assertCleanExit } = require('./support/child');

function program(name) {
  return path.join(__dirname, 'programs', name);
}

function report(t, result) {
  for (const line of result.stdout.trim().split('\n')) t.diagnostic(line);
}

test('1,000 workers in waves, half terminated while busy', async (t) => {
  // No V8 flag beyond gc(): loading bytewell makes V8 sweep ArrayBuffers
  // on the JavaScript thread (lib/sweeping.js), as in a user's program.
  const result = await runNode({
    file: program('worker-churn.js'),
    flags: ['--expose-gc'],
    timeout: 600000,
  });
  report(t, result);
  assertCleanExit(result, 'the worker churn');
});

test('a million views over fresh addresses, with collections between rounds', async (t) => {
  const result = await runNode({
    file: program('gc-churn.js'),
    flags: ['--expose-gc'],
    timeout: 600000,
  });
  report(t, result);
  assertCleanExit(result, 'the garbage collector churn');
});

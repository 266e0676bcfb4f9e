'use strict';
// Load and teardown at scale, each in a child process so that a crash is a
// failed test: worker churn (test/programs/worker-churn.js) and garbage
// collector churn (test/programs/gc-churn.js). Both print their figures.
const test = require('node:test');
const path = require('path');
const { runNode, assertCleanExit } = require('./support/child');

function program(name) {
  return path.join(__dirname, 'programs', name);
}

function report(t, result) {
  for (const line of result.stdout.trim().split('\n')) t.diagnostic(line);
}

test('1,000 workers in waves, half terminated while busy', async (t) => {
  // Sweeping on the JavaScript thread: the host's cleanup of external
  // Buffers at worker teardown races with the background sweeper (a SIGSEGV
  // in node::Buffer's CallbackInfo cleanup, about one run in thirty under
  // load on Node 20 to 26; see teardown.test.js).
  const result = await runNode({
    file: program('worker-churn.js'),
    flags: ['--expose-gc', '--no-concurrent-array-buffer-sweeping'],
    timeout: 600000,
  });
  report(t, result);
  assertCleanExit(result, 'the worker churn');
});

test('a million views over fresh addresses, with collections between rounds', async (t) => {
  const result = await runNode({
    file: program('gc-churn.js'),
    flags: ['--expose-gc', '--no-concurrent-array-buffer-sweeping'],
    timeout: 600000,
  });
  report(t, result);
  assertCleanExit(result, 'the garbage collector churn');
});

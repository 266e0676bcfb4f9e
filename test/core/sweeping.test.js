'use strict';
// Once bytewell loads in a worker thread, V8 sweeps ArrayBuffers on the
// JavaScript thread, process-wide (lib/sweeping.js), unless
// BYTEWELL_CONCURRENT_SWEEPING=1. Each case runs in a child started with no
// V8 flag but --expose-gc; test/programs/array-buffer-sweeps.js says how the
// sweeping is seen: `late` counts the main thread's collections whose
// ArrayBuffers were not yet given back when gc() returned.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runNode, assertCleanExit } = require('../support/child');

const program = path.join(__dirname, '..', 'programs', 'array-buffer-sweeps.js');

// The observation needs a host whose process.memoryUsage() counts the
// memory of ArrayBuffers (Deno's reports 0).
const counted = (() => {
  const before = process.memoryUsage().arrayBuffers;
  const held = new ArrayBuffer(1 << 24);
  return process.memoryUsage().arrayBuffers - before >= held.byteLength;
})();
const skip = counted ? false : 'this host does not count ArrayBuffers in process.memoryUsage()';

async function sweeps(args, env = {}) {
  const result = await runNode({
    file: program,
    flags: ['--expose-gc'],
    args,
    env: { BYTEWELL_CONCURRENT_SWEEPING: '', ...env },
  });
  assertCleanExit(result, args.join(' '));
  return JSON.parse(result.stdout.trim().split('\n').pop());
}

test('after bytewell has loaded in a worker, every collection has swept its ArrayBuffers when it returns', {
  skip,
}, async () => {
  // no-binary: the flag is set before the binary loads.
  for (const setup of ['load', 'no-binary']) {
    assert.deepStrictEqual(await sweeps([setup, 'worker']), { late: 0, trials: 100 }, setup);
  }
});

// The controls: with V8's default, ArrayBuffers are swept on its background
// thread, and whether gc() returns before that sweep is done depends on
// timing (about a third of the collections late on this machine, nearly all
// under the sanitizers), so each count is only reported. Together they must
// show one late collection at least, or the observation shows nothing here.
// The default's 0 of 100 above does not depend on timing.
test("V8's default stays without a worker, with BYTEWELL_CONCURRENT_SWEEPING=1, and where v8.setFlagsFromString is missing or throws", {
  skip,
}, async (t) => {
  const cases = [
    [['nothing'], {}],
    [['load'], {}],
    [['load', 'worker'], { BYTEWELL_CONCURRENT_SWEEPING: '1' }],
    // The worker replaces its own v8.setFlagsFromString, then loads bytewell.
    [['no-v8-flags', 'worker'], {}],
    [['throwing-v8', 'worker'], {}],
  ];
  let late = 0;
  for (const [args, env] of cases) {
    const counts = await sweeps(args, env);
    t.diagnostic(`${args.join(' ')} ${JSON.stringify(env)}: ${counts.late} of ${counts.trials} collections late`);
    late += counts.late;
  }
  assert.ok(late > 0, 'no collection of the controls was late');
});

test('where v8.setFlagsFromString is missing or throws, bytewell loads in a worker', async () => {
  for (const setup of ['no-v8-flags', 'throwing-v8']) await sweeps([setup, 'worker']);
});

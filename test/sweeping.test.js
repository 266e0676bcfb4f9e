'use strict';
// Once bytewell loads in a worker thread, V8 sweeps ArrayBuffers on the
// JavaScript thread, process-wide (lib/sweeping.js), unless
// BYTEWELL_CONCURRENT_SWEEPING=1. Each case runs in a child started with no
// V8 flag but --expose-gc; test/programs/array-buffer-sweeps.js says how the
// sweeping is seen: `late` counts the main thread's collections whose
// ArrayBuffers were not yet given back when gc() returned.
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const { runNode, assertCleanExit } = require('./support/child');

const program = path.join(__dirname, 'programs', 'array-buffer-sweeps.js');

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
    file: program, flags: ['--expose-gc'], args,
    env: { BYTEWELL_CONCURRENT_SWEEPING: '', ...env },
  });
  assertCleanExit(result, args.join(' '));
  return JSON.parse(result.stdout.trim().split('\n').pop());
}

test('after bytewell has loaded in a worker, every collection has swept its ArrayBuffers when it returns', { skip }, async () => {
  // no-binary: the flag is set before the binary loads.
  for (const setup of ['load', 'no-binary']) {
    assert.deepStrictEqual(await sweeps([setup, 'worker']), { late: 0, trials: 100 }, setup);
  }
});

// The controls: with V8's default, ArrayBuffers are swept on its background
// thread, and whether gc() returns before that sweep is done is a matter of
// timing (nearly every collection late on a loaded machine, one in ten to
// twenty on a quieter one, fewer under the sanitizers), so the counts are
// reported, never failed. The default's 0 of 100 above does not depend on
// timing.
test('V8\'s default stays without a worker, and with BYTEWELL_CONCURRENT_SWEEPING=1', { skip }, async (t) => {
  const cases = [
    [['nothing'], {}],
    [['load'], {}],
    [['load', 'worker'], { BYTEWELL_CONCURRENT_SWEEPING: '1' }],
  ];
  for (const [args, env] of cases) {
    const { late, trials } = await sweeps(args, env);
    t.diagnostic(`${args.join(' ')} ${JSON.stringify(env)}: ${late} of ${trials} collections late`);
  }
});

test('where v8.setFlagsFromString is missing or throws, bytewell loads in a worker without the flag', async (t) => {
  for (const setup of ['no-v8-flags', 'throwing-v8']) {
    const { late, trials } = await sweeps([setup, 'worker']);
    t.diagnostic(`${setup}: ${late} of ${trials} collections late`);
  }
});

'use strict';
// The registry's queued finalizers, which it takes on hosts that run
// finalizers inside garbage collection or off the JavaScript thread (Deno,
// known by its global): here Node plays such a host, in child processes
// that define the global `Deno` before loading bytewell. Finalizers then
// only queue their keys, and the JavaScript thread applies them.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runNode, assertCleanExit } = require('../support/child');
const { buildFixture } = require('../support/fixtures');

test.before(() => {
  buildFixture('probe');
  buildFixture('peer');
});

const PRELUDE = `
globalThis.Deno = {};
const assert = require('node:assert');
const path = require('path');
const root = process.env.BYTEWELL_ROOT;
const b = require(root);
const { stats, deferred } = require(path.join(root, 'test/fixtures/probe/build/Release/probe.node'));
const peer = require(path.join(root, 'test/fixtures/peer/build/Release/peer.node'));
const { gcUntil } = require(path.join(root, 'test/support/gc'));
assert.strictEqual(deferred(b.instance), true, 'the registry queues finalizers');
`;

test('queued keys are applied: entries go, and a reused address serves its new ArrayBuffer', async () => {
  const result = await runNode({
    flags: ['--expose-gc'],
    source: `${PRELUDE}
(async () => {
  const before = stats(b.instance).entries;
  // Fresh ArrayBuffers at addresses that malloc reuses once earlier ones
  // are collected: each recording may meet a dead entry whose key is
  // queued or whose finalizer has not run yet.
  for (let round = 0; round < 20; round++) {
    for (let i = 0; i < 2000; i++) {
      const fill = (round * 7 + i) & 255;
      const buf = Buffer.alloc(32, fill);
      const address = b.address(buf);
      const view = b._reinterpret(buf, 32, 0);
      assert.strictEqual(view.buffer, buf.buffer, 'the recorded ArrayBuffer is served');
      const again = peer.bufferForAddress(b.instance, address, 32);
      assert.strictEqual(again[31], fill, 'never a collected ArrayBuffer');
      // An external Buffer over a raw address inside it, dropped at once.
      b._reinterpret(buf, 8, 1 + (i & 15));
    }
    global.gc();
    await new Promise((resolve) => setImmediate(resolve));
  }
  await gcUntil(() => stats(b.instance).entries === before, { message: 'every entry going' });
  const s = stats(b.instance);
  assert.deepStrictEqual([s.pending, s.holds], [before, before + 1]);
  console.log('queued finalizers applied; entries back to ' + s.entries);
})();
`,
  });
  assertCleanExit(result);
  assert.match(result.stdout, /queued finalizers applied/);
});

test('the collector churn with queued finalizers', async () => {
  const result = await runNode({
    flags: ['--expose-gc'],
    source: `globalThis.Deno = {};
require(${JSON.stringify(path.join(__dirname, '..', 'programs', 'gc-churn.js'))});
`,
    timeout: 600000,
  });
  assertCleanExit(result);
  assert.match(result.stdout, /after the last collection: registry entries 0, pending 0, holds 1/);
});

'use strict';
// The registry's bookkeeping, read through the test-only probe: one entry
// per ArrayBuffer base, one counted finalizer per attached finalizer, and
// entries gone once their finalizers have run.
const test = require('node:test');
const assert = require('node:assert');
const bytewell = require('../..');
const { buildFixture } = require('../support/fixtures');
const { gcUntil } = require('../support/gc');

const peer = buildFixture('peer').module;
const probe = buildFixture('probe').module;
const { instance } = bytewell;

// Every attached registry finalizer holds the storage once, besides the
// registry's own hold, and is counted in exactly one entry.
function stats() {
  const { entries, pending, holds, attached } = probe.stats(instance);
  assert.strictEqual(attached, true);
  assert.strictEqual(holds, pending + 1, 'every attached finalizer is counted once');
  return { entries, pending };
}

function entry(address) {
  return probe.entry(instance, address);
}

function allGone(addresses) {
  return () => addresses.every((address) => entry(address) === undefined);
}

test('taking the address of one Buffer many times leaves one entry with one finalizer', () => {
  const buf = Buffer.alloc(16);
  const before = stats();
  const address = peer.addressOfBuffer(instance, buf);
  for (let i = 0; i < 100; i++) {
    assert.strictEqual(peer.addressOfBuffer(instance, buf), address);
    assert.strictEqual(bytewell.address(buf), address);
    assert.strictEqual(bytewell.address(buf, 3), address + 3);
  }
  assert.deepStrictEqual(entry(address), { pending: 1, live: true });
  assert.deepStrictEqual(stats(), { entries: before.entries + 1, pending: before.pending + 1 });
});

test('views of one ArrayBuffer at different offsets share one entry under its base', () => {
  const ab = new ArrayBuffer(64);
  const before = stats();
  const views = [new Uint8Array(ab, 0, 8), Buffer.from(ab, 24, 8), new Float64Array(ab, 40, 2)];
  const addresses = views.map((view) => peer.addressOfBuffer(instance, view));
  const base = addresses[0];
  assert.deepStrictEqual(addresses, [base, base + 24, base + 40]);
  assert.deepStrictEqual(entry(base), { pending: 1, live: true });
  assert.strictEqual(entry(base + 24), undefined);
  assert.strictEqual(entry(base + 40), undefined);
  assert.deepStrictEqual(stats(), { entries: before.entries + 1, pending: before.pending + 1 });
});

test('entries are removed once their finalizers have run', async () => {
  const owner = Buffer.alloc(4096);
  const ownerAddress = peer.addressOfBuffer(instance, owner);
  // Everything recorded here is reachable only from this function's frame.
  function recordSome() {
    const addresses = [];
    for (let i = 0; i < 8; i++) {
      addresses.push(peer.addressOfBuffer(instance, Buffer.alloc(32 + i)));
      const tracked = new ArrayBuffer(16);
      peer.trackArrayBuffer(instance, tracked);
      addresses.push(bytewell.address(Buffer.from(tracked)));
    }
    // External ArrayBuffers over memory that stays alive; the second address
    // gets two, each with its own finalizer.
    const external = ownerAddress + 256;
    const twice = ownerAddress + 512;
    peer.bufferForAddress(instance, external, 8);
    peer.bufferForAddress(instance, twice, 8);
    peer.bufferForAddress(instance, twice, 16);
    assert.deepStrictEqual(entry(twice), { pending: 2, live: true });
    // A failed request leaves its capped external ArrayBuffer recorded.
    const failed = ownerAddress + 1024;
    assert.throws(() => peer.bufferForAddress(instance, failed, 2 ** 30), RangeError);
    assert.strictEqual(entry(failed).pending, 1);
    addresses.push(external, twice, failed);
    for (const address of addresses) assert.ok(entry(address), `recorded at ${address}`);
    return addresses;
  }
  const before = stats();
  const addresses = recordSome();
  assert.strictEqual(stats().entries, before.entries + addresses.length);
  await gcUntil(allGone(addresses), { message: 'every entry to be removed' });
  stats();
  assert.deepStrictEqual(entry(ownerAddress), { pending: 1, live: true });
  // Used here so that no engine may collect it earlier: the external
  // ArrayBuffers above view its memory.
  assert.strictEqual(owner.length, 4096);
});

test('a recording at a dead entry whose finalizer has not run counts both finalizers', async (t) => {
  const owner = Buffer.alloc(256);
  const address = bytewell.address(owner, 64);
  (() => peer.bufferForAddress(instance, address, 5))();
  global.gc();
  // The host finalizes external storage after the collection that cleared the
  // weak reference, so the window is normally open right after gc().
  if (!entry(address) || entry(address).live) {
    t.skip(`the entry was ${JSON.stringify(entry(address))} right after gc()`);
    return;
  }
  assert.deepStrictEqual(entry(address), { pending: 1, live: false });
  let view = peer.bufferForAddress(instance, address, 5);
  assert.deepStrictEqual(entry(address), { pending: 2, live: true });
  await gcUntil(() => entry(address).pending === 1, { message: 'the old finalizer to run' });
  assert.deepStrictEqual(entry(address), { pending: 1, live: true });
  assert.strictEqual(peer.bufferForAddress(instance, address, 5).buffer, view.buffer);
  view = null;
  await gcUntil(allGone([address]), { message: 'the entry to be removed' });
});

test('the registry is empty once everything recorded has been collected', async () => {
  await gcUntil(() => probe.stats(instance).entries === 0, {
    message: 'the registry to be empty',
  });
  assert.deepStrictEqual(probe.stats(instance), {
    entries: 0,
    pending: 0,
    holds: 1,
    attached: true,
  });
});

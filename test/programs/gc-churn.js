'use strict';
// One million views over fresh addresses, with pointer writes (plain and
// retained), pointer reads of stored addresses and object slots written and
// cleared, in rounds with collections in between. Prints the resident
// memory (its anonymous pages: test/support/resident.js) and the registry's
// figures after each round, and fails unless the
// registry is empty after the last collection and resident memory stays
// within BOUND_MIB of the figure at the middle round. Needs --expose-gc.
// Arguments: rounds, views per round (defaults 10 and 100000).
const assert = require('node:assert');
const path = require('node:path');

const root = process.env.BYTEWELL_ROOT || path.join(__dirname, '..', '..');
const bytewell = require(root);
const { stats } = require(path.join(root, 'test', 'support', 'fixtures')).buildFixture('probe').module;
const { gcUntil } = require(path.join(root, 'test', 'support', 'gc'));
const { residentMiB } = require(path.join(root, 'test', 'support', 'resident'));

const ROUNDS = Number(process.argv[2] || 10);
const PER_ROUND = Number(process.argv[3] || 100000);
// Each round makes ~100,000 external ArrayBuffers and as many registry
// entries (~40 MiB while they live); the collection between rounds frees
// them. The first rounds also grow V8's heap and the allocator to their
// working size (one round on Node 20, five on Node 24), so the last rounds
// are compared with those at the middle: over the 400,000 views between
// them, 16 MiB is crossed by a loss of ~42 bytes per view, less
// than a registry entry (with its map node), a retain holder with its
// reference or an ArrayBuffer record, while leaving room for the heap's
// drift (up to ~8 MiB seen, on Node 24). On a loaded machine the working
// size may come late (seen under Deno: in a step at rounds 6 to 8 of 10,
// then flat through round 21); so when the last rounds have grown past the
// bound, as many rounds again are run and the bound is held between the
// middle and the end of them all. A loss per view climbs on through those;
// a step does not.
const BOUND_MIB = 16;
const boundApplies = !process.env.BYTEWELL_SANITIZER_RUN;
const SLOTS = 1000;

const { instance } = bytewell;
const registry = () => stats(instance);

// A pass over `count` fresh addresses starting `first` bytes into `memory`.
function round(memory, first, count) {
  const slots = Buffer.alloc(SLOTS * 8);
  const stored = Buffer.alloc(SLOTS * 8);
  const objects = Buffer.alloc(SLOTS * 24);
  const base = bytewell.address(memory);
  for (let i = 0; i < count; i++) {
    const offset = first + i;
    const k = i % SLOTS;
    if (i % 4 === 3) {
      // A raw address stored in a slot, read back as a Buffer.
      stored.writeBigUInt64LE(BigInt(base + offset), k * 8);
      const view = bytewell.readPointer(stored, k * 8, 8);
      if (view.length !== 8) throw new Error('readPointer gave the wrong length');
    } else {
      const view = bytewell._reinterpret(memory, 8, offset);
      // Retained writes keep the view alive until `slots` goes.
      bytewell._writePointer(slots, k * 8, view, i % 2 === 0);
    }
    bytewell._writeObject(objects, k * 24, { i });
    if (i % 3 === 0) bytewell._writeObject(objects, k * 24, null);
  }
  for (let k = 0; k < SLOTS; k++) bytewell._writeObject(objects, k * 24, null);
}

// How far the figures end above the one at the middle, each taken as the
// median of three rounds: V8's heap under Deno doubles its size for a round
// now and then (11 to 26 MiB), which a loss per view does not do.
function growthOver(figures) {
  const middle = Math.floor((figures.length - 1) / 2);
  const median = (at) => figures.slice(Math.max(at - 1, 0), at + 2).sort((a, b) => a - b)[1];
  return median(figures.length - 2) - median(middle);
}

async function main() {
  assert.strictEqual(typeof global.gc, 'function', 'run with --expose-gc');
  let memory = Buffer.alloc(2 * ROUNDS * PER_ROUND + 64, 1);
  const figures = [];
  let rounds = ROUNDS;
  for (let r = 0; r < rounds; r++) {
    round(memory, r * PER_ROUND, PER_ROUND);
    // Only `memory` is left recorded between rounds.
    await gcUntil(() => registry().entries <= 1, {
      message: `the registry going back to the one entry of the big Buffer after round ${r + 1}`,
    });
    const s = registry();
    const rss = residentMiB();
    figures.push(rss);
    console.log(
      `round ${r + 1}: ${(r + 1) * PER_ROUND} views, rss ${rss.toFixed(1)} MiB, ` +
        `registry entries ${s.entries}, pending ${s.pending}, holds ${s.holds}`,
    );
    if (r + 1 === ROUNDS && boundApplies && growthOver(figures) > BOUND_MIB) {
      rounds = 2 * ROUNDS;
      console.log(
        `rss grew ${growthOver(figures).toFixed(1)} MiB from the middle rounds to the last: ` +
          `${ROUNDS} rounds more, to tell a step from a climb`,
      );
    }
  }
  memory = null;
  await gcUntil(() => registry().entries === 0, { message: 'the registry emptying' });
  const s = registry();
  console.log(`after the last collection: registry entries ${s.entries}, pending ${s.pending}, holds ${s.holds}`);
  assert.deepStrictEqual(
    [s.entries, s.pending, s.holds],
    [0, 0, 1],
    "no entry and no pending finalizer is left, only the registry's own hold",
  );

  const middle = Math.floor((figures.length - 1) / 2);
  const growth = growthOver(figures);
  console.log(
    `rss growth from rounds ${middle}-${middle + 2} to the last three: ` +
      `${growth.toFixed(1)} MiB (bound ${BOUND_MIB} MiB)`,
  );
  if (!boundApplies) {
    // ASan's quarantine and shadow memory grow towards their caps over the
    // run; LeakSanitizer checks at exit instead.
    console.log('bound not applied under the sanitizers');
    return;
  }
  assert.ok(growth <= BOUND_MIB, `resident memory grew by ${growth.toFixed(1)} MiB across the rounds`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

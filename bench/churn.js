'use strict';
// Child of bench/run.js, run with --expose-gc: makes 1,000,000 fresh views
// in rounds, collecting between rounds, and prints the resident set size
// after each round as JSON. Flat figures mean the registry gives back what
// every collected view held.
const bw = require('..');

const ROUNDS = 10;
const PER_ROUND = 100000;

const turn = () => new Promise((resolve) => setImmediate(resolve));

// Collects until the round's last view is gone, then a few more times so the
// finalizers of its external ArrayBuffers (run from the event loop) are done.
async function collect(ref) {
  for (let i = 0; ; ++i) {
    if (i === 1000) throw new Error('churn: a view outlived 1000 collections');
    global.gc();
    await turn();
    if (ref.deref() === undefined) break;
    // deref() kept the view alive until this job ends; let it end first.
    await turn();
  }
  for (let i = 0; i < 5; ++i) {
    global.gc();
    await turn();
  }
}

async function main() {
  if (typeof global.gc !== 'function') throw new Error('churn: run with --expose-gc');
  // Every address in a round is new: inside `region`, never its base.
  const region = Buffer.alloc(PER_ROUND + 64);
  const slots = Buffer.alloc(8 * PER_ROUND);
  const base = BigInt(bw.address(region));
  for (let i = 0; i < PER_ROUND; ++i) slots.writeBigUInt64LE(base + BigInt(1 + i), 8 * i);

  const rss = [];
  for (let round = 0; round < ROUNDS; ++round) {
    let view = null;
    for (let i = 0; i < PER_ROUND; ++i) {
      // Half through each of the two ways to a fresh view.
      view = i & 1 ? bw.readPointer(slots, 8 * i, 16) : bw._reinterpret(region, 16, 1 + i);
    }
    const ref = new WeakRef(view);
    view = null;
    await collect(ref);
    rss.push(process.memoryUsage().rss);
  }
  process.stdout.write(JSON.stringify({ views: ROUNDS * PER_ROUND, rounds: ROUNDS, rss }));
}

main().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});

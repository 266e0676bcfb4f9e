'use strict';
// 1,000 worker threads in waves. Each loads the add-on and keeps making
// views, plain and retained pointer writes, pointer reads, object slots and
// typed-layout fields;
// every other one is terminated while it is busy, the rest end on their
// own with their slots still set. Prints the resident memory after the
// first wave and after the last, and fails when the second exceeds the
// first by more than BOUND_MIB (see the bound below).
// Arguments: total workers, workers per wave (defaults 1000 and 10).
const assert = require('node:assert');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { residentMiB } = require('../support/resident');

const root = process.env.BYTEWELL_ROOT || path.join(__dirname, '..', '..');
const TOTAL = Number(process.argv[2] || 1000);
// Small waves keep the figures steady: the allocator's high-water mark
// follows how many workers run at once.
const WAVE = Number(process.argv[3] || 10);

// The bound. The figure after the first wave already holds part of what
// waves of workers leave in the allocator (per-thread malloc arenas, kept
// and reused, and V8's process-wide caches); the rest settles over the next
// waves, and on Node 24 and 26 the figure then drifts upwards by 20 to 40
// MiB over 1,000 workers even when the workers do not load the add-on at
// all (seen with the add-on's functions stubbed out in JavaScript). A
// worker whose environment is not freed keeps at least its V8 heap and its
// 1 MiB Buffer (several MiB), so 64 MiB over the 990 later workers is
// crossed by a dozen of them leaking whole, or by any loss above ~65 KiB
// per worker. Smaller native losses (a registry, a holder) are
// LeakSanitizer's to find: this program runs in the sanitizer run too.
const BOUND_MIB = 64;
// Far past the bound, the run stops at once: a host that keeps whole
// workers would otherwise take the machine's memory before the end.
const GIVE_UP_MIB = 4 * BOUND_MIB;
const boundApplies = !process.env.BYTEWELL_SANITIZER_RUN;

const WORKER = `
const { parentPort, workerData } = require('worker_threads');
const b = require(workerData.root);
const memory = Buffer.alloc(1 << 20, 7);
const slots = Buffer.alloc(64 * 8);
const objects = Buffer.alloc(32 * 24);
const layout = require(workerData.root + '/lib/layout/index.js');
const entry = layout.struct({ id: 'int', name: 'char*', data: 'void*' });
const entries = layout.alloc(layout.array(entry, 8));
function round(r) {
  let sum = 0;
  for (let i = 0; i < 64; i++) {
    const view = b._reinterpret(memory, 256, ((r * 64 + i) * 256) % memory.length);
    b._writePointer(slots, i * 8, view, i % 2 === 0);
    sum += b.readPointer(slots, i * 8, 256)[0];
    // Held until it has been read back: the slot alone keeps it only weakly.
    const stored = { r, i };
    b._writeObject(objects, (i % 32) * 24, stored);
    if (b.readObject(objects, (i % 32) * 24) !== stored) throw new Error('slot lost');
    b.writeInt64(memory, i * 8, r);
    const e = layout.view(entry, entries, (i % 8) * entry.size);
    e.name = 'round ' + r;
    e.data = view;
    if (layout.read(entry, entries, (i % 8) * entry.size).name !== 'round ' + r) throw new Error('name lost');
  }
  return sum;
}
round(0);
parentPort.postMessage('busy');
if (workerData.terminated) {
  for (let r = 1; ; r++) round(r);
} else {
  for (let r = 1; r < 20; r++) round(r);
}
`;

function runWorker(index) {
  return new Promise((resolve) => {
    const terminated = index % 2 === 0;
    const worker = new Worker(WORKER, { eval: true, workerData: { root, terminated } });
    let error = null;
    worker.on('message', () => {
      if (terminated) worker.terminate();
    });
    worker.on('error', (e) => {
      error = e;
    });
    worker.on('exit', (code) => resolve({ index, terminated, code, error }));
  });
}

async function settle() {
  for (let i = 0; i < 3; i++) {
    global.gc();
    await new Promise((resolve) => setImmediate(resolve));
  }
}

async function main() {
  assert.strictEqual(typeof global.gc, 'function', 'run with --expose-gc');
  const bytewell = require(root);
  const keep = Buffer.alloc(64);
  bytewell._writeObject(keep, 0, keep);
  let first = null;
  let started = 0;
  let wave = 0;
  const problems = [];
  while (started < TOTAL) {
    const count = Math.min(WAVE, TOTAL - started);
    const results = await Promise.all(Array.from({ length: count }, (_, i) => runWorker(started + i)));
    started += count;
    wave += 1;
    for (const r of results) {
      if (r.error) problems.push(`worker ${r.index} failed: ${r.error.stack || r.error}`);
      else if (!r.terminated && r.code !== 0) problems.push(`worker ${r.index} exited with ${r.code}`);
    }
    await settle();
    if (first === null) {
      first = residentMiB();
      console.log(`rss after the first wave (${count} workers): ${first.toFixed(1)} MiB`);
    } else {
      const now = residentMiB();
      if (wave % 25 === 0 || process.env.CHURN_VERBOSE) {
        console.log(`rss after ${started} workers: ${now.toFixed(1)} MiB`);
      }
      assert.ok(
        !boundApplies || now - first <= GIVE_UP_MIB,
        `resident memory grew by ${(now - first).toFixed(1)} MiB over ${started} workers, ` +
          `past ${GIVE_UP_MIB} MiB: stopped there`,
      );
    }
  }
  const last = residentMiB();
  console.log(
    `rss after all ${started} workers: ${last.toFixed(1)} MiB ` +
      `(${(last - first).toFixed(1)} MiB over the first wave; bound ${BOUND_MIB} MiB)`,
  );
  bytewell._writeObject(keep, 0, null);
  if (problems.length > 0) {
    console.log(problems.join('\n'));
    process.exit(1);
  }
  if (!boundApplies) {
    // ASan's quarantine and shadow memory grow towards their caps over the
    // run; LeakSanitizer checks at exit instead.
    console.log('bound not applied under the sanitizers');
    return;
  }
  assert.ok(
    last - first <= BOUND_MIB,
    `resident memory grew by ${(last - first).toFixed(1)} MiB over ${started} workers`,
  );
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

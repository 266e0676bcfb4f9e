'use strict';
// Memory per recorded live address: COUNT 16-byte Buffers held alive, each
// passed once to address(), against the same Buffers not passed. Run by
// bench/run.js in a child of its own per sample (node --expose-gc); prints
// one JSON line.
//   node --expose-gc bench/registry-memory.js passed|materialized|control [COUNT]
// Every mode makes the Buffers, settles, reads process.memoryUsage(), then
// calls address() on every Buffer (passed), reads its .buffer (materialized)
// or its first byte (control), settles and reads again.
// A Buffer of 16 bytes keeps its bytes inside V8's heap until something asks
// for its ArrayBuffer or its address; V8 then moves them into a backing
// store of their own. Any add-on that takes the address pays that (the
// floor: materialized against control). What is left (passed against
// materialized) is the registry's own: its map entry, its one reference with
// the finalizer, and the host's records for it. That memory is malloc'd,
// so it shows in rss, not in the heap.
const path = require('node:path');

const bytewell = require(path.join(__dirname, '..'));

const mode = process.argv[2];
const COUNT = Number(process.argv[3] || 200000);

const turn = () => new Promise((resolve) => setImmediate(resolve));
async function settle() {
  for (let i = 0; i < 4; i++) {
    global.gc();
    await turn();
  }
}

async function main() {
  if (!['passed', 'control', 'materialized'].includes(mode)) throw new Error('mode: passed, control or materialized');
  const buffers = new Array(COUNT);
  for (let i = 0; i < COUNT; i++) buffers[i] = Buffer.alloc(16);
  // One address() before the baseline, so that the module's own first-use
  // costs are outside the difference.
  bytewell.address(Buffer.alloc(16));
  await settle();
  const before = process.memoryUsage();
  let sink = 0;
  if (mode === 'passed') {
    for (let i = 0; i < COUNT; i++) sink += bytewell.address(buffers[i]) & 1;
  } else if (mode === 'materialized') {
    for (let i = 0; i < COUNT; i++) sink += buffers[i].buffer.byteLength & 1;
  } else {
    for (let i = 0; i < COUNT; i++) sink += buffers[i][0];
  }
  await settle();
  const after = process.memoryUsage();
  if (buffers.length !== COUNT) throw new Error('lost the Buffers');
  const growth = {};
  for (const key of ['rss', 'heapUsed', 'external', 'arrayBuffers']) {
    growth[key] = after[key] - before[key];
  }
  process.stdout.write(`${JSON.stringify({ mode, count: COUNT, sink, growth })}\n`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

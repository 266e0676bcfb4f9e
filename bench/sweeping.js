'use strict';
// The cost of sweeping ArrayBuffers on the JavaScript thread, bytewell's
// default once it loads in a worker (lib/sweeping.js): the same cases timed
// on the main thread of child processes that first load bytewell in a
// worker, with the default and with BYTEWELL_CONCURRENT_SWEEPING=1 (V8
// sweeping on its background thread), compared as ratios. bench/run.js
// calls run(); this file run with --child is one such child.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { lateSweeps } = require('../test/support/late-sweeps');

// Children come in pairs, one of each kind back to back, and each pair
// gives a ratio: a shared machine's load changes less within a pair than
// across the run. The figure is the median of the pairs' ratios.
const PAIRS = 6;
const CHILD_ROUNDS = 3;
const FRESH = 1 << 20;

// [id, label, expression]: fresh views and a registry hit make external
// ArrayBuffers or none; the two plain JavaScript cases make many short-lived
// ArrayBuffers, kept in a ring of 1,024 so that none escapes collection.
const CASES = [
  ['sweeping.reinterpret.fresh', '_reinterpret(buf, 16, i) fresh', 'bw._reinterpret(region, 16, 1 + (k++ & MASK))'],
  ['sweeping.readPointer.fresh', 'readPointer(slots, 8i, 16) fresh', 'bw.readPointer(slots, (k++ & MASK) * 8, 16)'],
  ['sweeping.reinterpret.hit', '_reinterpret(buf, 16, 0) recorded', 'bw._reinterpret(target, 16, 0)'],
  ['sweeping.js.arrayBuffer256', 'JS: new ArrayBuffer(256), short-lived', 'ring[k++ & 1023] = new ArrayBuffer(256)'],
  [
    'sweeping.js.arrayBuffer64k',
    'JS: new ArrayBuffer(65536), short-lived',
    'ring[k++ & 1023] = new ArrayBuffer(65536)',
  ],
];

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// ------------------------------------------------------------- the child

async function child(rounds, seconds) {
  // The flag, where the default sets it, is process-wide.
  await new Promise((resolve, reject) => {
    const worker = new Worker(`require(${JSON.stringify(path.join(__dirname, '..'))})`, { eval: true });
    worker.once('error', reject);
    worker.once('exit', resolve);
  });
  const bw = require('..');
  const region = Buffer.alloc(FRESH + 64);
  const slots = Buffer.alloc(8 * FRESH);
  const base = BigInt(bw.address(region));
  const slotView = new BigUint64Array(slots.buffer, slots.byteOffset, FRESH);
  for (let i = 0; i < FRESH; ++i) slotView[i] = base + BigInt(1 + i);
  const target = Buffer.alloc(4096, 1);
  bw.address(target);
  const context = { bw, region, slots, target, ring: new Array(1024), MASK: FRESH - 1 };

  const cases = CASES.map(([id, , expr]) => {
    const names = Object.keys(context);
    const run = new Function(
      ...names,
      'S',
      `return function run(n) {
      let k = S.k, r;
      for (let i = 0; i < n; i++) r = ${expr};
      S.k = k;
      return r;
    };`,
    )(...names.map((name) => context[name]), { k: 0 });
    return { id, run, samples: [] };
  });
  const time = (run, n) => {
    const start = process.hrtime.bigint();
    run(n);
    return Number(process.hrtime.bigint() - start);
  };
  for (const c of cases) {
    let n = 16;
    while (time(c.run, n) < seconds * 1e8) n *= 4;
    c.n = Math.ceil((n * seconds * 1e9) / Math.max(time(c.run, n), 1));
    time(c.run, c.n);
  }
  // Interleaved, as in bench/run.js, so drift reaches every case alike.
  for (let round = 0; round < rounds; ++round) {
    for (const c of cases) c.samples.push(time(c.run, c.n) / c.n);
  }
  const ns = Object.fromEntries(cases.map((c) => [c.id, median(c.samples)]));
  process.stdout.write(JSON.stringify({ ...ns, lateSweeps: lateSweeps(5) }));
}

// ------------------------------------------------------------ the parent

function spawnChild(optOut, rounds, seconds) {
  const env = { ...process.env, BYTEWELL_CONCURRENT_SWEEPING: optOut ? '1' : '' };
  const result = spawnSync(process.execPath, ['--expose-gc', __filename, '--child', String(rounds), String(seconds)], {
    cwd: path.join(__dirname, '..'),
    env,
    encoding: 'utf8',
  });
  if (result.status !== 0) {
    throw new Error(`bench: sweeping child failed: ${(result.stderr || '').trim() || result.signal}`);
  }
  const figures = JSON.parse(result.stdout);
  if (!optOut && figures.lateSweeps !== 0) {
    throw new Error('bench: a child with the default did not sweep ArrayBuffers on the JavaScript thread');
  }
  return figures;
}

function formatNs(ns) {
  return ns >= 1e4 ? `${(ns / 1e3).toFixed(1)} µs` : `${ns.toFixed(1)} ns`;
}

// Prints a table and adds its figures to `resultsFile` (bench/results.json)
// under "sweeping". Skipped when `filter` matches none of its case ids.
function run({ seconds = 0.3, filter = null, resultsFile = null } = {}) {
  if (filter && !CASES.some(([id]) => new RegExp(filter).test(id))) return null;
  const pairs = [];
  for (let pair = 0; pair < PAIRS; ++pair) {
    // Alternating which kind goes first, so neither always runs on a
    // machine warmed (or loaded) by the other.
    const order = pair % 2 === 0 ? [false, true] : [true, false];
    const figures = {};
    for (const optOut of order) figures[optOut ? 'optOut' : 'default'] = spawnChild(optOut, CHILD_ROUNDS, seconds);
    pairs.push(figures);
  }
  const rows = CASES.map(([id, label]) => {
    const ratios = pairs.map((p) => p.default[id] / p.optOut[id]);
    return {
      id,
      label,
      defaultNs: median(pairs.map((p) => p.default[id])),
      concurrentNs: median(pairs.map((p) => p.optOut[id])),
      ratio: median(ratios),
      lowest: Math.min(...ratios),
      highest: Math.max(...ratios),
    };
  });
  const cells = rows.map((r) => [
    r.label,
    formatNs(r.concurrentNs),
    formatNs(r.defaultNs),
    r.ratio.toFixed(2),
    `${r.lowest.toFixed(2)} to ${r.highest.toFixed(2)}`,
  ]);
  const headers = [
    'sweeping ArrayBuffers',
    'background (opt-out)',
    'JS thread (default)',
    'default / opt-out',
    'pairs ranged',
  ];
  const widths = headers.map((h, i) => Math.max(h.length, ...cells.map((c) => c[i].length)));
  const line = (c) => `| ${c.map((cell, i) => cell.padEnd(widths[i])).join(' | ')} |`;
  console.log(
    `\nArrayBuffer sweeping: ${PAIRS} pairs of child processes, one of each kind, ` +
      `each the median of ${CHILD_ROUNDS} rounds of ≥ ${seconds} s per case; the median of the pairs' ratios`,
  );
  console.log([line(headers), `|${widths.map((w) => '-'.repeat(w + 2)).join('|')}|`, ...cells.map(line)].join('\n'));
  const figures = { pairs: PAIRS, rounds: CHILD_ROUNDS, secondsPerRound: seconds, rows };
  if (resultsFile && fs.existsSync(resultsFile)) {
    const results = JSON.parse(fs.readFileSync(resultsFile, 'utf8'));
    fs.writeFileSync(resultsFile, `${JSON.stringify({ ...results, sweeping: figures }, null, 2)}\n`);
  }
  return figures;
}

module.exports = { run };

if (require.main === module && process.argv[2] === '--child') {
  child(Number(process.argv[3]), Number(process.argv[4])).catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
}

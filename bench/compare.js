'use strict';
// Two builds of the add-on in one process, timed on the same cases with
// their rounds interleaved: a change's cost on the registry's hit path,
// fresh views and hexAddress, as a ratio of the two builds.
//   node --expose-gc bench/compare.js before.node after.node [--rounds N]
// Each .node is loaded directly (process.dlopen); both register in this
// one environment, each with its own registry.
const path = require('node:path');

const files = process.argv.slice(2).filter((arg) => arg.endsWith('.node'));
if (files.length !== 2) throw new Error('usage: compare.js before.node after.node');
const at = process.argv.indexOf('--rounds');
const ROUNDS = at === -1 ? 11 : Math.max(5, Number(process.argv[at + 1]));
const SECONDS = 0.3;

function load(file) {
  const module = { exports: {} };
  process.dlopen(module, path.resolve(file));
  return module.exports;
}

const FRESH = 1 << 20;
function cases(bw) {
  const buf = Buffer.alloc(64);
  const target = Buffer.alloc(4096, 1);
  const pointerSlot = Buffer.alloc(8);
  bw._writePointer(pointerSlot, 0, target);
  const region = Buffer.alloc(FRESH + 64);
  const S = { k: 0 };
  return {
    'address(buf, 0)': () => bw.address(buf, 0),
    'hexAddress(buf, 0)': () => bw.hexAddress(buf, 0),
    'readPointer(slot, 0, 16) recorded': () => bw.readPointer(pointerSlot, 0, 16),
    '_reinterpret(buf, 16, 0) recorded': () => bw._reinterpret(target, 16, 0),
    '_reinterpret(buf, 16, i) fresh': () => bw._reinterpret(region, 16, 1 + (S.k++ & (FRESH - 1))),
  };
}

// A loop of its own per case and build, so no call site is shared.
function loop(fn) {
  return new Function(
    'fn',
    `return function run(n) {
    let r;
    for (let i = 0; i < n; i++) r = fn();
    return r;
  };`,
  )(fn);
}

function time(run, n) {
  const start = process.hrtime.bigint();
  run(n);
  return Number(process.hrtime.bigint() - start) / n;
}

function calibrate(run) {
  let n = 1000;
  while (time(run, n) * n < (SECONDS * 1e9) / 4) n *= 2;
  return n * 4;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
};
const turn = () => new Promise((resolve) => setImmediate(resolve));

async function main() {
  const builds = files.map((file) => ({ file, cases: cases(load(file)) }));
  const names = Object.keys(builds[0].cases);
  const runs = names.map((name) =>
    builds.map((build) => {
      const run = loop(build.cases[name]);
      return { run, n: calibrate(run), samples: [] };
    }),
  );
  for (let round = 0; round < ROUNDS; round++) {
    for (const pair of runs) {
      for (const one of pair) {
        one.samples.push(time(one.run, one.n));
        global.gc();
        await turn();
      }
    }
  }
  console.log(`node ${process.version}; median of ${ROUNDS} interleaved rounds`);
  console.log(`a: ${files[0]}\nb: ${files[1]}`);
  console.log('| case | a (ns) | b (ns) | b / a |\n|---|---|---|---|');
  names.forEach((name, i) => {
    const [a, b] = runs[i].map((one) => median(one.samples));
    console.log(`| ${name} | ${a.toFixed(1)} | ${b.toFixed(1)} | ${(b / a).toFixed(3)} |`);
  });
  const hex = names.indexOf('hexAddress(buf, 0)');
  const address = names.indexOf('address(buf, 0)');
  for (const [label, k] of [
    ['a', 0],
    ['b', 1],
  ]) {
    const ratio = median(runs[hex][k].samples) / median(runs[address][k].samples);
    console.log(`${label}: hexAddress / address ${ratio.toFixed(3)}`);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

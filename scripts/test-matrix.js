'use strict';
// Runs the whole suite (scripts/test.js) once per supported Node major with
// the one binary already built in build/Release, each under a real Node of
// that major installed by scripts/node-versions.js. Child processes the tests
// spawn use process.execPath, so they run under the same Node; that Node's
// folder also goes first on PATH for tools that call `node` by name.
//   npm run test:matrix            # 18 20 22 24 26
//   npm run test:matrix -- 18 26   # chosen majors
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { nodeBinary } = require('./node-versions');

const MAJORS = ['18', '20', '22', '24', '26'];
const root = path.join(__dirname, '..');
const binding = path.join(root, 'build', 'Release', 'binding.node');

if (!fs.existsSync(binding)) {
  console.error(`test:matrix: ${binding} is missing; run \`npm install\` first.`);
  process.exit(1);
}
const digest = crypto.createHash('sha256').update(fs.readFileSync(binding)).digest('hex').slice(0, 16);
console.log(`test:matrix: build/Release/binding.node sha256 ${digest}...`);

const majors = process.argv.length > 2 ? process.argv.slice(2) : MAJORS;
const results = [];
for (const major of majors) {
  const node = nodeBinary(major);
  const version = spawnSync(node, ['--version'], { encoding: 'utf8' }).stdout.trim();
  console.log(`\n=== Node ${version} (${node}) ===`);
  const env = {
    ...process.env,
    PATH: `${path.dirname(node)}${path.delimiter}${process.env.PATH}`,
    // npm itself keeps running on the Node that started the matrix, which
    // it supports (see test/support/npm.js).
    npm_node_execpath: process.env.npm_node_execpath || process.execPath,
  };
  const run = spawnSync(node, [path.join(__dirname, 'test.js')], {
    cwd: root,
    env,
    stdio: 'inherit',
  });
  results.push({ version, ok: run.status === 0, status: run.status, signal: run.signal });
}

console.log(`\ntest:matrix summary (one binary, sha256 ${digest}...):`);
for (const r of results) {
  console.log(`  ${r.version}: ${r.ok ? 'passed' : `FAILED (${r.signal || `exit ${r.status}`})`}`);
}
const after = crypto.createHash('sha256').update(fs.readFileSync(binding)).digest('hex').slice(0, 16);
if (after !== digest) {
  console.error('test:matrix: build/Release/binding.node changed during the run');
  process.exit(1);
}
process.exit(results.every((r) => r.ok) ? 0 : 1);

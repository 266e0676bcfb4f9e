'use strict';
// Builds the example peer in examples/peer/ against bytewell's public header
// (found through require('bytewell/include')) and runs its script, on the
// main thread and in a worker.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { cmakeJsTargetArgs } = require('../support/fixtures');

const root = path.join(__dirname, '..', '..');
const peerDir = path.join(root, 'examples', 'peer');
// The tools the build runs call `node` by name: the one running the tests.
const env = {
  ...process.env,
  PATH: `${path.dirname(process.execPath)}${path.delimiter}${process.env.PATH}`,
};

function run(args, options) {
  const result = spawnSync(process.execPath, args, {
    cwd: peerDir,
    env,
    encoding: 'utf8',
    timeout: 240000,
    ...options,
  });
  assert.strictEqual(
    result.status,
    0,
    `exit ${result.status} ${result.signal || ''}\n${result.stdout}\n${result.stderr}`,
  );
  return result.stdout;
}

test('the example peer builds against the public header and shares memory', () => {
  // The peer depends on bytewell as a user's package would: through its
  // node_modules, here a link to this checkout.
  const link = path.join(peerDir, 'node_modules', 'bytewell');
  if (!fs.existsSync(link)) {
    fs.mkdirSync(path.dirname(link), { recursive: true });
    fs.symlinkSync(path.relative(path.dirname(link), root), link, 'dir');
  }
  const printed = run(['-p', "require('bytewell/include')"]).trim();
  assert.strictEqual(fs.realpathSync(printed), fs.realpathSync(path.join(root, 'include')));

  run([
    require.resolve('cmake-js/bin/cmake-js'),
    'compile',
    '--directory',
    peerDir,
    '--out',
    path.join(peerDir, 'build'),
    ...cmakeJsTargetArgs(),
  ]);
  assert.match(run(['index.js']), /peer: all checks passed/);
  assert.match(
    run([
      '-e',
      `
    const { Worker } = require('worker_threads');
    const worker = new Worker(${JSON.stringify(path.join(peerDir, 'index.js'))});
    worker.on('exit', (code) => { process.exitCode = code; });
  `,
    ]),
    /peer: all checks passed/,
  );
});

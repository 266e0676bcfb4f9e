'use strict';
// Runs npm from tests. npm is started with the Node that runs npm for the
// developer (npm_node_execpath), not with process.execPath: under
// `npm run test:matrix` the tests run on old or new Node majors that the
// installed npm may not support, while what is installed is still loaded by
// process.execPath.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const file = path.join(dir, name);
    if (dir && fs.existsSync(file)) return fs.realpathSync(file);
  }
  return null;
}

function npmCli() {
  const fromNpm = process.env.npm_execpath;
  if (fromNpm && /npm-cli\.js$/.test(fromNpm)) return fromNpm;
  const found = onPath('npm');
  if (!found) throw new Error('npm was not found on PATH');
  return found;
}

const npmNode = process.env.npm_node_execpath || onPath('node') || process.execPath;

// Runs `npm ...args`; returns the spawnSync result with text output.
function npm(args, options = {}) {
  return spawnSync(npmNode, [npmCli(), ...args], {
    encoding: 'utf8',
    maxBuffer: 64 * 1024 * 1024,
    ...options,
  });
}

function describe(result) {
  return (
    `exit ${result.status} ${result.signal || ''}\n--- stdout\n${result.stdout}` + `\n--- stderr\n${result.stderr}`
  );
}

module.exports = { npm, npmNode, npmCli, describe };

'use strict';
// `npm install` step: use the prebuilt binary when one loads on this machine,
// otherwise compile from source (scripts/build-from-source.js). Compiles
// always when npm_config_build_from_source is set (npm install
// --build-from-source, npm rebuild bytewell --build-from-source), and when
// the tree already holds a build of its own (a checkout being rebuilt),
// which node-gyp-build would load before any prebuild.
// Nothing here is needed for a prebuild to load: the loader finds it by
// itself, so an install that runs no scripts still works where one fits.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..');
const fromSource = /^(true|1|bytewell)$/i.test(process.env.npm_config_build_from_source || '');

function hasOwnBuild() {
  return ['Release', 'Debug'].some((config) => fs.existsSync(path.join(root, 'build', config, 'binding.node')));
}

// Loads the prebuild alone (PREBUILDS_ONLY) in a child process, so a binary
// that does not fit this host fails there and not here.
function prebuildLoads() {
  const dir = path.join(root, 'prebuilds', `${process.platform}-${process.arch}`);
  if (!fs.existsSync(dir)) return false;
  const probe = spawnSync(process.execPath, ['-e', `require(${JSON.stringify(root)}).address(Buffer.alloc(1))`], {
    stdio: 'ignore',
    env: { ...process.env, PREBUILDS_ONLY: '1', BYTEWELL_BINARY: '', BYTEWELL_CHECKED: '' },
    timeout: 60000,
  });
  return probe.status === 0;
}

if (!fromSource && !hasOwnBuild() && prebuildLoads()) {
  console.log('bytewell: using the prebuilt binary');
} else {
  require('./build-from-source').buildFromSource();
}

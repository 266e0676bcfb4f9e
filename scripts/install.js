'use strict';
// `npm install` step: use a prebuilt binary when one loads on this machine,
// otherwise compile from source with cmake-js. Setting
// npm_config_build_from_source (npm install --build-from-source) always
// compiles.
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const root = path.join(__dirname, '..');
const fromSource = /^(true|1|bytewell)$/i.test(
  process.env.npm_config_build_from_source || '');

function prebuildLoads() {
  const dir = path.join(root, 'prebuilds', `${process.platform}-${process.arch}`);
  if (!fs.existsSync(dir)) return false;
  const probe = spawnSync(process.execPath, ['-e',
    `require(${JSON.stringify(root)}).address(Buffer.alloc(1))`], { stdio: 'ignore' });
  return probe.status === 0;
}

if (!fromSource && prebuildLoads()) {
  console.log('bytewell: using the prebuilt binary');
  process.exit(0);
}

const cmakeJs = require.resolve('cmake-js/bin/cmake-js');
const result = spawnSync(process.execPath, [cmakeJs, 'compile'], {
  cwd: root,
  stdio: 'inherit',
});
if (result.status !== 0) {
  console.error('bytewell: building from source failed; it needs cmake and a C++17 compiler.');
  process.exit(result.status || 1);
}

'use strict';
// Builds the add-on afresh into build-prebuild/ and places it where
// node-gyp-build looks for a prebuilt binary:
//   prebuilds/<platform>-<arch>/bytewell.napi[.glibc].node
// "napi" without a runtime tag matches every Node-API host and every Node
// major; the libc tag keeps a glibc binary from being picked on musl.
// Runs on `npm pack` (prepack), so a tarball always carries a fresh build of
// its own sources.
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const root = path.join(__dirname, '..');
const out = path.join(root, 'build-prebuild');
const cmakeJs = require.resolve('cmake-js/bin/cmake-js');

const build = spawnSync(process.execPath, [cmakeJs, 'compile', '--out', out], {
  cwd: root,
  stdio: ['ignore', 'inherit', 'inherit'],
});
if (build.status !== 0) {
  console.error('prebuild: cmake-js compile failed');
  process.exit(build.status || 1);
}

const tags = ['bytewell', 'napi'];
if (process.platform === 'linux') {
  tags.push(fs.existsSync('/etc/alpine-release') ? 'musl' : 'glibc');
}
const dir = path.join(root, 'prebuilds', `${process.platform}-${process.arch}`);
fs.rmSync(dir, { recursive: true, force: true });
fs.mkdirSync(dir, { recursive: true });
const target = path.join(dir, `${tags.join('.')}.node`);
fs.copyFileSync(path.join(out, 'Release', 'binding.node'), target);
console.log(`prebuild: ${path.relative(root, target)}`);

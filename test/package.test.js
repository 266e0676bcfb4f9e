'use strict';
// The packed tarball, installed the way users install it: once on a PATH
// with no compiler and no cmake (the prebuilt binary must be used), once
// with --build-from-source (cmake-js must compile it).
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { npm, npmNode, npmCli, describe } = require('./support/npm');

const root = path.join(__dirname, '..');
const TOOLS = ['c++', 'g++', 'gcc', 'cc', 'clang++', 'clang', 'cmake', 'make', 'ninja'];
const USE = `
  const bytewell = require('bytewell');
  const buf = Buffer.alloc(1);
  const address = bytewell.address(buf);
  if (typeof address !== 'number' || address === 0) throw new Error('bad address ' + address);
  console.log(require('node-gyp-build').resolve(require.resolve('bytewell/package.json') + '/..'));
`;

function consumer(tmp, name) {
  const dir = path.join(tmp, name);
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'package.json'),
    JSON.stringify({ name: `consumer-${name}`, version: '1.0.0', private: true }));
  return dir;
}

function install(dir, tarball, extra, env) {
  const result = npm(['install', tarball, '--prefer-offline', '--no-audit', '--no-fund',
    '--foreground-scripts', ...extra], { cwd: dir, env, timeout: 240000 });
  assert.strictEqual(result.status, 0, describe(result));
  return result;
}

function use(dir, env) {
  const result = spawnSync(process.execPath, ['-e', USE], { cwd: dir, env, encoding: 'utf8' });
  assert.strictEqual(result.status, 0, describe(result));
  return path.relative(path.join(dir, 'node_modules', 'bytewell'), result.stdout.trim());
}

// BYTEWELL_BINARY points the loader at another build (sanitizer,
// fault injection); those runs test that binary, not the package.
const skip = process.env.BYTEWELL_BINARY
  ? 'BYTEWELL_BINARY is set: this run tests another build, not the package'
  : false;

test('the packed tarball installs from its prebuild or from source', { skip }, async (t) => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-pack-'));
  try {
    const pack = npm(['pack', '--pack-destination', tmp], { cwd: root, timeout: 240000 });
    assert.strictEqual(pack.status, 0, describe(pack));
    const tarball = path.join(tmp, fs.readdirSync(tmp).find((f) => f.endsWith('.tgz')));

    await t.test('without a compiler or cmake on PATH, the prebuild is used', () => {
      // A PATH holding only node, npm and sh.
      const bin = path.join(tmp, 'bin');
      fs.mkdirSync(bin);
      fs.symlinkSync(npmNode, path.join(bin, 'node'));
      fs.symlinkSync('/bin/sh', path.join(bin, 'sh'));
      fs.writeFileSync(path.join(bin, 'npm'),
        `#!/bin/sh\nexec ${JSON.stringify(npmNode)} ${JSON.stringify(npmCli())} "$@"\n`,
        { mode: 0o755 });
      const env = { ...process.env, PATH: bin };
      delete env.npm_config_build_from_source;
      for (const tool of TOOLS) {
        assert.strictEqual(spawnSync(tool, ['--version'], { env }).error?.code, 'ENOENT', tool);
      }

      const dir = consumer(tmp, 'prebuilt');
      const result = install(dir, tarball, [], env);
      assert.match(result.stdout, /bytewell: using the prebuilt binary/);
      assert.ok(!fs.existsSync(path.join(dir, 'node_modules', 'bytewell', 'build')),
        'nothing was compiled');
      assert.match(use(dir, env), /^prebuilds[/\\]linux-x64[/\\]bytewell\.napi\.glibc\.node$/);
    });

    await t.test('with --build-from-source, cmake-js compiles it', () => {
      const dir = consumer(tmp, 'source');
      const result = install(dir, tarball, ['--build-from-source'], process.env);
      assert.doesNotMatch(result.stdout, /using the prebuilt binary/);
      assert.strictEqual(use(dir, process.env), path.join('build', 'Release', 'binding.node'));
    });
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});

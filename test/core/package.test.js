'use strict';
// The packed tarball, installed the way users install it: on a PATH with no
// compiler, no cmake and no make (the prebuilt binary must be used, and the
// project holds at most three packages), with install scripts turned off
// (the loader finds the prebuild by itself), and with --build-from-source,
// which names what is missing or compiles with the pinned build tools.
// The tarball here carries this machine's target only; scripts/pack-install.js
// packs all three and installs each on its own host.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { npm, npmNode, npmCli, describe } = require('../support/npm');
const { MAX_PACKAGES, toolFreePath, emptyProject, installedPackages } = require('../support/consumer');

const root = path.join(__dirname, '..', '..');
const host = `${process.platform}-${process.arch}`;
const PREBUILT = ['linux-x64', 'linux-arm64', 'win32-x64'];
const USE = `
  const bytewell = require('bytewell');
  const buf = Buffer.alloc(1);
  const address = bytewell.address(buf);
  if (typeof address !== 'number' || address === 0) throw new Error('bad address ' + address);
  console.log(require('node-gyp-build').resolve(require.resolve('bytewell/package.json') + '/..'));
`;

function install(dir, tarball, extra, env) {
  const result = npm(
    ['install', tarball, '--prefer-offline', '--no-audit', '--no-fund', '--foreground-scripts', ...extra],
    { cwd: dir, env, timeout: 240000 },
  );
  assert.strictEqual(result.status, 0, describe(result));
  return result;
}

// The binary the installed package loads, relative to the package.
function use(dir, env) {
  const result = spawnSync(process.execPath, ['-e', USE], { cwd: dir, env, encoding: 'utf8' });
  assert.strictEqual(result.status, 0, describe(result));
  return path.relative(path.join(dir, 'node_modules', 'bytewell'), result.stdout.trim());
}

function prebuildPattern() {
  const tag = process.platform === 'linux' ? '\\.glibc' : '';
  return new RegExp(`^prebuilds[/\\\\]${host}[/\\\\]bytewell\\.napi${tag}\\.node$`);
}

// BYTEWELL_BINARY points the loader at another build (sanitizer,
// fault injection); those runs test that binary, not the package.
const skip = process.env.BYTEWELL_BINARY
  ? 'BYTEWELL_BINARY is set: this run tests another build, not the package'
  : !PREBUILT.includes(host) && `no prebuild is made for ${host}`;

test('the packed tarball installs from its prebuild or from source', { skip }, async (t) => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-pack-'));
  try {
    const pack = npm(['pack', '--pack-destination', tmp], {
      cwd: root,
      timeout: 240000,
      env: { ...process.env, BYTEWELL_PREBUILDS: host },
    });
    assert.strictEqual(pack.status, 0, describe(pack));
    const tarball = path.join(
      tmp,
      fs.readdirSync(tmp).find((f) => f.endsWith('.tgz')),
    );
    const bare = { ...process.env, PATH: toolFreePath(path.join(tmp, 'bin'), npmNode, npmCli()) };
    delete bare.npm_config_build_from_source;
    delete bare.CXX;
    const prebuilt = emptyProject(tmp, 'prebuilt');

    await t.test('without a compiler, the prebuild is used and few packages come', () => {
      const result = install(prebuilt, tarball, [], bare);
      assert.match(result.stdout, /bytewell: using the prebuilt binary/);
      assert.ok(!fs.existsSync(path.join(prebuilt, 'node_modules', 'bytewell', 'build')), 'nothing was compiled');
      assert.match(use(prebuilt, bare), prebuildPattern());
      const packages = installedPackages(prebuilt);
      assert.ok(packages.length <= MAX_PACKAGES, `${packages.length} packages installed: ${packages.join(', ')}`);
      assert.deepStrictEqual(
        packages.map((p) => p.replace(/@[^@]*$/, '')),
        ['bytewell', 'node-gyp-build'],
      );
    });

    await t.test('with install scripts turned off, the loader finds the prebuild', () => {
      const dir = emptyProject(tmp, 'no-scripts');
      const result = install(dir, tarball, ['--ignore-scripts'], bare);
      assert.doesNotMatch(result.stdout, /using the prebuilt binary/);
      assert.match(use(dir, bare), prebuildPattern());
    });

    await t.test('building from source names what is missing before fetching anything', () => {
      const result = npm(['rebuild', 'bytewell', '--build-from-source', '--foreground-scripts'], {
        cwd: prebuilt,
        env: bare,
        timeout: 240000,
      });
      assert.notStrictEqual(result.status, 0, describe(result));
      assert.ok(
        result.stderr.includes(
          [
            'bytewell: cannot build from source:',
            '  cmake (3.15 or later) is not on PATH',
            '  no build program for CMake on PATH (make or ninja)',
            '  no C++17 compiler on PATH (looked for c++, g++ and clang++; CXX names another)',
          ].join('\n'),
        ),
        describe(result),
      );
      const tools = path.join(prebuilt, 'node_modules', 'bytewell', 'scripts', 'pinned-tools');
      assert.ok(!fs.existsSync(path.join(tools, 'node_modules')), 'no build tool was fetched');
    });

    await t.test('with --build-from-source, the pinned build tools compile it', () => {
      const dir = emptyProject(tmp, 'source');
      const result = install(dir, tarball, ['--build-from-source'], process.env);
      assert.doesNotMatch(result.stdout, /using the prebuilt binary/);
      assert.match(result.stdout, /bytewell: installing the pinned build tools/);
      assert.strictEqual(use(dir, process.env), path.join('build', 'Release', 'binding.node'));
      const tools = path.join(dir, 'node_modules', 'bytewell', 'scripts', 'pinned-tools');
      const pinned = require(path.join(tools, 'package.json')).dependencies;
      for (const [name, version] of Object.entries(pinned)) {
        const installed = require(path.join(tools, 'node_modules', name, 'package.json'));
        assert.strictEqual(installed.version, version, name);
      }
      assert.deepStrictEqual(
        installedPackages(dir).map((p) => p.replace(/@[^@]*$/, '')),
        ['bytewell', 'node-gyp-build'],
        'the build tools stay out of the project',
      );
    });
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});

test('the pinned build tools are the versions the checkout builds with', () => {
  const tools = require('../../scripts/pinned-tools/package.json');
  const toolsLock = require('../../scripts/pinned-tools/package-lock.json').packages;
  const own = require('../../package.json');
  const ownLock = require('../../package-lock.json').packages;
  for (const [name, version] of Object.entries(tools.dependencies)) {
    assert.strictEqual(own.devDependencies[name], version, name);
    assert.strictEqual(own.dependencies[name], undefined, `${name} is not a runtime dependency`);
  }
  for (const [where, { version, integrity }] of Object.entries(toolsLock)) {
    if (!where) continue;
    assert.deepStrictEqual(
      { version, integrity },
      { version: ownLock[where]?.version, integrity: ownLock[where]?.integrity },
      where,
    );
  }
});

test('packing without the cross compilers fails before building, naming them', {
  skip: host !== 'linux-x64' && 'the prebuilds are made on linux-x64',
}, () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-prebuild-'));
  try {
    const env = { ...process.env, PATH: toolFreePath(path.join(tmp, 'bin'), npmNode, npmCli()) };
    delete env.BYTEWELL_PREBUILDS;
    delete env.CXX;
    const result = spawnSync(process.execPath, [path.join(root, 'scripts', 'prebuild.js')], {
      cwd: root,
      env,
      encoding: 'utf8',
    });
    assert.strictEqual(result.status, 1, describe(result));
    assert.strictEqual(
      result.stderr,
      [
        'prebuild: cannot build the prebuilds:',
        '  linux-arm64 needs aarch64-linux-gnu-g++, which is not on PATH ' +
          '(Debian: apt-get install g++-aarch64-linux-gnu)',
        '  win32-x64 needs x86_64-w64-mingw32-g++-posix, which is not on PATH ' +
          '(Debian: apt-get install g++-mingw-w64-x86-64)',
        '  cmake (3.15 or later) is not on PATH',
        '  no build program for CMake on PATH (make or ninja)',
        '  no C++17 compiler on PATH (looked for c++, g++ and clang++; CXX names another)',
        'A tarball carries linux-x64, linux-arm64 and win32-x64; to pack fewer on ' +
          'purpose, list them in BYTEWELL_PREBUILDS (BYTEWELL_PREBUILDS=linux-x64).',
        '',
      ].join('\n'),
    );
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});

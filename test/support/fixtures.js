'use strict';
// Native fixtures of the tests: test/fixtures/<name>/ holds a CMakeLists.txt
// that cmake-js builds against node-api-headers into
// test/fixtures/<name>/build/Release/<name>.node. scripts/test.js builds all
// of them before the runner starts; buildFixture rebuilds one only when a
// source is newer than its binary, under a lock so that test files run in
// parallel never build the same fixture at once.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const fixturesDir = path.join(root, 'test', 'fixtures');

function fixtureBinary(name) {
  return path.join(fixturesDir, name, 'build', 'Release', `${name}.node`);
}

function newestMtime(dir, skip = () => false) {
  let newest = 0;
  if (!fs.existsSync(dir)) return newest;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (skip(entry.name)) continue;
    if (entry.isDirectory()) newest = Math.max(newest, newestMtime(full, skip));
    else newest = Math.max(newest, fs.statSync(full).mtimeMs);
  }
  return newest;
}

// The fixture's own files, their shared build settings and the headers of
// the add-on it includes.
function sourcesMtime(name) {
  return Math.max(
    newestMtime(path.join(fixturesDir, name), (entry) => entry === 'build'),
    fs.statSync(path.join(fixturesDir, 'addon.cmake')).mtimeMs,
    newestMtime(path.join(root, 'src'), (entry) => !entry.endsWith('.h')),
    newestMtime(path.join(root, 'include')),
    fs.statSync(__filename).mtimeMs,
  );
}

function upToDate(name) {
  const binary = fixtureBinary(name);
  return fs.existsSync(binary) && fs.statSync(binary).mtimeMs >= sourcesMtime(name);
}

function sleep(ms) {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

// Runs fn while holding the lock directory `lock`, which test files running
// in parallel take before they build into the same place.
function withLockAt(lock, fn) {
  const deadline = Date.now() + 10 * 60 * 1000;
  for (;;) {
    try {
      fs.mkdirSync(lock);
      break;
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
      // A lock left by a killed build is older than any real build takes.
      try {
        if (Date.now() - fs.statSync(lock).mtimeMs > 5 * 60 * 1000) {
          fs.rmSync(lock, { recursive: true, force: true });
          continue;
        }
      } catch {}
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${lock}`);
      sleep(100);
    }
  }
  try {
    return fn();
  } finally {
    fs.rmSync(lock, { recursive: true, force: true });
  }
}

function withLock(name, fn) {
  return withLockAt(path.join(fixturesDir, name, 'build.lock'), fn);
}

// Set by scripts/pack-install.js when the tests run on a foreign target
// (linux-arm64 under qemu): the CMake toolchain that cross-compiles the
// native test add-ons for it.
function cmakeJsTargetArgs() {
  const toolchain = process.env.BYTEWELL_TEST_TOOLCHAIN;
  return toolchain ? [`--CDCMAKE_TOOLCHAIN_FILE=${toolchain}`] : [];
}

function compile(name) {
  const dir = path.join(fixturesDir, name);
  const cmakeJs = require.resolve('cmake-js/bin/cmake-js', { paths: [root] });
  const addonApi = path.dirname(require.resolve('node-addon-api/package.json', { paths: [root] }));
  const result = spawnSync(
    process.execPath,
    [
      cmakeJs,
      'compile',
      '--directory',
      dir,
      '--out',
      path.join(dir, 'build'),
      `--CDBYTEWELL_ROOT=${root}`,
      `--CDNODE_ADDON_API_DIR=${addonApi}`,
      ...cmakeJsTargetArgs(),
    ],
    { cwd: dir, encoding: 'utf8' },
  );
  if (result.status !== 0 || !fs.existsSync(fixtureBinary(name))) {
    throw new Error(`building the ${name} fixture failed:\n${result.stdout}\n${result.stderr}`);
  }
  // Ninja may leave the binary untouched when nothing changed.
  const now = new Date();
  fs.utimesSync(fixtureBinary(name), now, now);
}

// Builds test/fixtures/<name>/ if needed; returns { path, module }.
function buildFixture(name) {
  if (!upToDate(name)) {
    withLock(name, () => {
      if (!upToDate(name)) compile(name);
    });
  }
  const binary = fixtureBinary(name);
  return { path: binary, module: require(binary) };
}

function fixtureNames() {
  return fs
    .readdirSync(fixturesDir, { withFileTypes: true })
    .filter((entry) => entry.isDirectory() && fs.existsSync(path.join(fixturesDir, entry.name, 'CMakeLists.txt')))
    .map((entry) => entry.name)
    .sort();
}

// Builds every fixture without loading it.
function buildAllFixtures() {
  for (const name of fixtureNames()) {
    if (!upToDate(name))
      withLock(name, () => {
        if (!upToDate(name)) compile(name);
      });
  }
}

module.exports = {
  buildFixture,
  buildAllFixtures,
  fixtureBinary,
  fixtureNames,
  withLockAt,
  cmakeJsTargetArgs,
};

'use strict';
// Builds the add-on for each prebuilt target and places it where
// node-gyp-build looks for a prebuilt binary:
//   prebuilds/<platform>-<arch>/bytewell.napi[.glibc].node
// "napi" without a runtime tag matches every Node-API host and every Node
// major; the libc tag keeps a glibc binary from being picked on musl. When
// the build also made the probe add-on, it goes beside it in a subfolder,
// prebuilds/<platform>-<arch>/probe/probe.node, where the loader never
// takes it for the main binary.
//   linux-x64    natively with cmake-js, into build-prebuild/linux-x64/
//   linux-arm64  with cmake-js and Debian's g++-aarch64-linux-gnu
//                (scripts/linux-arm64-gnu.cmake), into build-prebuild/linux-arm64/
//   win32-x64    with mingw-w64 by scripts/cross-windows.sh, into build-win64/
// Runs on `npm pack` (prepack), so a tarball always carries a fresh build of
// its own sources for all three targets, and fails, naming the missing
// compiler, rather than pack a tarball that lacks one.
// BYTEWELL_PREBUILDS=linux-x64,... builds only the targets it lists.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { missingPrerequisites } = require('./build-prerequisites');
const { pinnedBuildTools } = require('./pinned-tools');

const root = path.join(__dirname, '..');
const host = `${process.platform}-${process.arch}`;
const hostLibc = fs.existsSync('/etc/alpine-release') ? 'musl' : 'glibc';

// ELF e_machine of each Linux target, checked on what the build made.
const TARGETS = {
  'linux-x64': {
    tags: ['bytewell', 'napi', hostLibc],
    elfMachine: 62,
    native: true,
  },
  'linux-arm64': {
    tags: ['bytewell', 'napi', 'glibc'],
    elfMachine: 183,
    compiler: 'aarch64-linux-gnu-g++',
    apt: 'g++-aarch64-linux-gnu',
    toolchain: path.join(__dirname, 'linux-arm64-gnu.cmake'),
  },
  'win32-x64': {
    tags: ['bytewell', 'napi'],
    compiler: 'x86_64-w64-mingw32-g++-posix',
    apt: 'g++-mingw-w64-x86-64',
  },
};
const ALL = Object.keys(TARGETS);

function fail(message) {
  console.error(`prebuild: ${message}`);
  process.exit(1);
}

function onPath(command) {
  const result = spawnSync(command, ['--version'], { stdio: 'ignore' });
  return !result.error;
}

function chosenTargets() {
  const listed = process.env.BYTEWELL_PREBUILDS;
  if (!listed) return ALL;
  const targets = listed
    .split(',')
    .map((name) => name.trim())
    .filter(Boolean);
  const unknown = targets.filter((name) => !TARGETS[name]);
  if (unknown.length || !targets.length) {
    fail(`BYTEWELL_PREBUILDS names ${unknown.join(', ') || 'no target'}; ` + `the targets are ${ALL.join(', ')}`);
  }
  return targets;
}

// Every compiler is looked for before anything is built.
function checkCompilers(targets) {
  const missing = [];
  for (const name of targets) {
    const { native, compiler, apt } = TARGETS[name];
    if (native) {
      if (host !== name) missing.push(`${name} is built natively, on ${name}; this is ${host}`);
    } else if (!onPath(compiler)) {
      missing.push(`${name} needs ${compiler}, which is not on PATH ` + `(Debian: apt-get install ${apt})`);
    }
  }
  missing.push(...missingPrerequisites());
  if (missing.length) {
    fail(
      `cannot build the prebuilds:\n  ${missing.join('\n  ')}\n` +
        'A tarball carries linux-x64, linux-arm64 and win32-x64; to pack fewer on ' +
        'purpose, list them in BYTEWELL_PREBUILDS (BYTEWELL_PREBUILDS=linux-x64).',
    );
  }
}

function cmakeJsBuild(name, tools) {
  const out = path.join(root, 'build-prebuild', name);
  // configure, then build: `compile` alone does not configure a directory
  // that was configured before, so options set here would not apply there.
  const args = ['--out', out, `--CDNODE_ADDON_API_DIR=${tools['node-addon-api']}`];
  if (TARGETS[name].toolchain) args.push(`--CDCMAKE_TOOLCHAIN_FILE=${TARGETS[name].toolchain}`);
  // The C++ runtime linked in, private to each .node: the prebuild then
  // asks nothing of the target's libstdc++ (scripts/elf-needs.js checks).
  args.push('--CDBYTEWELL_STATIC_RUNTIME=ON');
  for (const command of ['configure', 'build']) {
    const build = spawnSync(process.execPath, [path.join(tools['cmake-js'], 'bin', 'cmake-js'), command, ...args], {
      cwd: root,
      stdio: ['ignore', 'inherit', 'inherit'],
    });
    if (build.status !== 0) fail(`${name}: cmake-js ${command} failed`);
  }
  return path.join(out, 'Release');
}

function windowsBuild() {
  const build = spawnSync('bash', [path.join(__dirname, 'cross-windows.sh')], {
    cwd: root,
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  if (build.status !== 0) fail('win32-x64: scripts/cross-windows.sh failed');
  return path.join(root, 'build-win64');
}

function checkElf(name, file) {
  const header = fs.readFileSync(file).subarray(0, 20);
  const machine = header.readUInt16LE(18);
  if (header.toString('latin1', 0, 4) !== '\x7fELF' || machine !== TARGETS[name].elfMachine) {
    fail(`${name}: ${path.relative(root, file)} is not an ELF file for this target ` + `(e_machine ${machine})`);
  }
}

function place(name, made) {
  const dir = path.join(root, 'prebuilds', name);
  fs.mkdirSync(dir, { recursive: true });
  const placed = [];
  const binding = path.join(made, 'binding.node');
  const target = path.join(dir, `${TARGETS[name].tags.join('.')}.node`);
  if (TARGETS[name].elfMachine) checkElf(name, binding);
  fs.copyFileSync(binding, target);
  placed.push(target);
  const probe = path.join(made, 'probe.node');
  if (fs.existsSync(probe)) {
    if (TARGETS[name].elfMachine) checkElf(name, probe);
    fs.mkdirSync(path.join(dir, 'probe'));
    fs.copyFileSync(probe, path.join(dir, 'probe', 'probe.node'));
    placed.push(path.join(dir, 'probe', 'probe.node'));
  }
  for (const file of placed) console.log(`prebuild: ${path.relative(root, file)}`);
}

const targets = chosenTargets();
checkCompilers(targets);
const tools = pinnedBuildTools(root);
// Whatever an earlier run left is gone, so only this run's builds are packed.
fs.rmSync(path.join(root, 'prebuilds'), { recursive: true, force: true });
for (const name of targets) {
  place(name, name === 'win32-x64' ? windowsBuild() : cmakeJsBuild(name, tools));
}

'use strict';
// The fault-injection build of the add-on: CMake option
// BYTEWELL_FAULT_INJECTION links test/faults/shim.cc, which fails chosen
// Node-API calls on demand (its header says how to choose them). Built into
// build-faults/; under the sanitizer run (BYTEWELL_SANITIZER_RUN) with the
// sanitizers as well, into build-faults-sanitize/, so that LeakSanitizer
// watches the failure paths too. Ninja rebuilds only what changed.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { withLockAt, cmakeJsTargetArgs } = require('./fixtures');

const root = path.join(__dirname, '..', '..');

function faultInjectionBinary() {
  const sanitize = Boolean(process.env.BYTEWELL_SANITIZER_RUN);
  const out = path.join(root, sanitize ? 'build-faults-sanitize' : 'build-faults');
  const config = sanitize ? 'RelWithDebInfo' : 'Release';
  const cmakeJs = require.resolve('cmake-js/bin/cmake-js', { paths: [root] });
  const args = [
    cmakeJs,
    'compile',
    '--out',
    out,
    '--config',
    config,
    '--CDBYTEWELL_FAULT_INJECTION=ON',
    ...cmakeJsTargetArgs(),
  ];
  const env = { ...process.env };
  // The build itself runs without the sanitizer runtime preloaded.
  delete env.LD_PRELOAD;
  if (sanitize) {
    args.push('--CDBYTEWELL_SANITIZE=ON');
    Object.assign(env, { CC: 'gcc', CXX: 'g++' });
  }
  // Test files that run at once share the build directory: one builds, the
  // others wait, so none loads a binary that is being linked.
  const result = withLockAt(`${out}.lock`, () =>
    spawnSync(process.execPath, args, { cwd: root, env, encoding: 'utf8' }),
  );
  const binary = path.join(out, config, 'binding.node');
  if (result.status !== 0 || !fs.existsSync(binary)) {
    throw new Error(`building the fault-injection add-on failed:\n${result.stdout}\n${result.stderr}`);
  }
  return binary;
}

module.exports = { faultInjectionBinary };

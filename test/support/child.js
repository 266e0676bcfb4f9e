'use strict';
// Runs a script in a child node, so that a crash is a failed test rather
// than a dead test runner.
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
// Emulated runs (arm64 under qemu, many times slower) stretch every child's
// time limit by this factor (scripts/pack-install.js sets it).
const timeoutScale = Number(process.env.BYTEWELL_TIMEOUT_SCALE) || 1;

// Either `file` (a path) or `source` (JavaScript text, written to a temporary
// file so that __filename, require and new Worker(__filename) work in it).
// `root` is defined in the child's environment as BYTEWELL_ROOT.
function runNode({
  file,
  source,
  flags = [],
  args = [],
  execPath = process.execPath,
  env = {},
  cwd = root,
  timeout = 120000,
} = {}) {
  let dir = null;
  if (source !== undefined) {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-child-'));
    file = path.join(dir, 'child.js');
    fs.writeFileSync(file, source);
  }
  if (!file) throw new Error('runNode needs file or source');
  return new Promise((resolve, reject) => {
    const child = spawn(execPath, [...flags, file, ...args], {
      cwd,
      env: { ...process.env, BYTEWELL_ROOT: root, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8').on('data', (chunk) => {
      stdout += chunk;
    });
    child.stderr.setEncoding('utf8').on('data', (chunk) => {
      stderr += chunk;
    });
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      child.kill('SIGKILL');
    }, timeout * timeoutScale);
    child.on('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      if (dir) fs.rmSync(dir, { recursive: true, force: true });
      resolve({ code, signal, stdout, stderr, timedOut });
    });
  });
}

function describe(result) {
  return (
    `code ${result.code}, signal ${result.signal}` +
    (result.timedOut ? ' (killed after the timeout)' : '') +
    `\n--- stdout\n${result.stdout}\n--- stderr\n${result.stderr}`
  );
}

function assertCleanExit(result, label = 'child') {
  assert.ok(
    result.code === 0 && result.signal === null && !result.timedOut,
    `${label} did not exit cleanly: ${describe(result)}`,
  );
}

module.exports = { runNode, assertCleanExit, describe, root };

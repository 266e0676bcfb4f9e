'use strict';
// The probe answers as a load would (test/programs/checked-probe-attacks.js):
// pages past the end of a truncated file, guard markers and memfd_secret
// memory, in short and long ranges and in scans, with the system calls and
// under a seccomp filter that forbids them; the raw module dies of the
// same accesses, or gives the results checked mode gives.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runNode, assertCleanExit, describe } = require('../support/child');

const program = path.join(__dirname, '..', 'programs', 'checked-probe-attacks.js');
const linux = process.platform === 'linux' && ['x64', 'arm64'].includes(process.arch);
const onLinux = { skip: !linux && 'the cases are Linux mappings' };
const sandboxable = { skip: !(linux && process.arch === 'x64') && 'the seccomp filter is written for linux-x64' };
const RAW = { BYTEWELL_CHECKED: '' };

// What the raw module does with each case.
const RAW_CONTROLS = {
  'readInt64 on a page past the end of a truncated file': { signal: 'SIGBUS' },
  'reinterpret of 200 pages of a file truncated to 100, then its last byte': { signal: 'SIGBUS' },
  'readCString running into the end of a truncated file': { signal: 'SIGBUS' },
  'readInt64 on a guard marker': { signal: 'SIGSEGV' },
  'reinterpret of 200 pages with a guard marker on page 150, then a byte there': { signal: 'SIGSEGV' },
  'reinterpretUntilZeros running into a guard marker': { signal: 'SIGSEGV' },
  'readCString of memfd_secret memory': { stdout: 'returned "kept secret"\n' },
  'reinterpretUntilZeros of memfd_secret memory': { stdout: 'returned 4\n' },
  'readInt64 past the end of a memfd_secret object': { signal: 'SIGBUS' },
  'reinterpret of 100 pages of memfd_secret memory cut to 70, then its last byte': { signal: 'SIGBUS' },
};
const NAMES = Object.keys(RAW_CONTROLS);

function ran(t, result, label) {
  assertCleanExit(result, label);
  const lines = result.stdout.trim().split('\n');
  assert.deepStrictEqual(
    lines.slice(0, -1).map((line) => line.replace(/: (RangeError|returned|skipped, .*)$/, '')),
    NAMES,
  );
  for (const line of lines) if (/: skipped, /.test(line)) t.diagnostic(line);
  return lines[lines.length - 1];
}

test('checked mode refuses what a load would fault on, and reads what a load reads', onLinux, async (t) => {
  const result = await runNode({ file: program, args: ['checked'], env: RAW });
  ran(t, result, 'checked-probe-attacks');
});

test(
  'the same answers under a seccomp filter that forbids process_vm_readv and the futex calls',
  sandboxable,
  async (t) => {
    const result = await runNode({ file: program, args: ['checked', 'sandboxed'], env: RAW });
    const methods = ran(t, result, 'checked-probe-attacks under seccomp');
    assert.match(methods, /^methods: {"read":"write\(\) to a pipe",.*"scan":"write\(\) to a pipe"}$/);
  },
);

const rawCrashes = process.env.BYTEWELL_SANITIZER_RUN
  ? { skip: "AddressSanitizer reports the raw mode's accesses itself" }
  : onLinux;

test('the raw module dies of the same accesses, or gives what checked mode gives', rawCrashes, async () => {
  const results = await Promise.all(NAMES.map((name) => runNode({ file: program, args: ['raw', name], env: RAW })));
  for (const [i, name] of NAMES.entries()) {
    const result = results[i];
    if (/^skipped, /.test(result.stdout)) continue;
    const expected = RAW_CONTROLS[name];
    if (expected.signal) assert.strictEqual(result.signal, expected.signal, `${name}: ${describe(result)}`);
    else assert.strictEqual(result.stdout, expected.stdout, `${name}: ${describe(result)}`);
  }
});

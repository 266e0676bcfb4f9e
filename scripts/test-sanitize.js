'use strict';
// `npm run test:sanitize`: builds the add-on with AddressSanitizer and
// UndefinedBehaviorSanitizer into build-sanitize/ and runs the whole suite
// against that build with the stock node, the compiler's ASan runtime
// preloaded (node itself is not instrumented, so the runtime must be in the
// process before the add-on is loaded). Every process of the run (test
// files, their children, workers) inherits the preload and the options
// through the environment. Reports go to files in build-sanitize/reports/;
// the run fails if the suite fails or if any report is the add-on's.
// Extra arguments go to scripts/test.js (e.g. a test name pattern).
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync, execFileSync } = require('node:child_process');

const root = path.join(__dirname, '..');
const out = path.join(root, 'build-sanitize');
const binary = path.join(out, 'RelWithDebInfo', 'binding.node');
const reports = path.join(out, 'reports');

function build() {
  const cmakeJs = require.resolve('cmake-js/bin/cmake-js');
  // g++ links its ASan runtime into the shared library as a dependency,
  // which is how the runtime to preload is found below.
  const env = { ...process.env, CC: 'gcc', CXX: 'g++' };
  const result = spawnSync(
    process.execPath,
    [cmakeJs, 'compile', '--out', out, '--config', 'RelWithDebInfo', '--CDBYTEWELL_SANITIZE=ON'],
    { cwd: root, env, stdio: 'inherit' },
  );
  if (result.status !== 0) process.exit(result.status || 1);
}

// The ASan runtime the build links against, exactly: a preloaded runtime
// of another compiler or version would not match the instrumentation.
function asanRuntime() {
  const ldd = execFileSync('ldd', [binary], { encoding: 'utf8' });
  const match = /libasan\.so[.\d]*\s+=>\s+(\S+)/.exec(ldd);
  if (!match) throw new Error(`no ASan runtime among the dependencies of ${binary}:\n${ldd}`);
  return fs.realpathSync(match[1]);
}

function sanitizerEnv() {
  const log = path.join(reports, 'report');
  const suppressions = path.join(root, 'test', 'sanitize', 'lsan.supp');
  return {
    ...process.env,
    BYTEWELL_BINARY: binary,
    // Tells the churn programs that resident memory is ASan's to shape.
    BYTEWELL_SANITIZER_RUN: '1',
    LD_PRELOAD: asanRuntime(),
    // halt_on_error: the first memory error or undefined behaviour ends the
    // process (and so fails its test), besides being written to log_path.
    // abort_on_error: it ends it with SIGABRT, since the exit code is shared
    // with LeakSanitizer, whose exitcode=0 below would make it a clean exit.
    // malloc_context_size: 12 frames reach from any allocation made in or
    // through the add-on to the add-on's own frame, and keep unwinding cheap
    // (at the default 30, the runner's TypeScript child alone takes minutes).
    ASAN_OPTIONS: [
      'detect_leaks=1',
      'halt_on_error=1',
      'abort_on_error=1',
      'malloc_context_size=12',
      `log_path=${log}`,
    ].join(':'),
    // Leak reports do not change exit statuses: every node process leaves
    // V8's own allocations behind (see classify below), so the reports are
    // sorted after the run instead.
    LSAN_OPTIONS: `suppressions=${suppressions}:print_suppressions=0:exitcode=0`,
    UBSAN_OPTIONS: `print_stacktrace=1:halt_on_error=1:abort_on_error=1:log_path=${log}`,
  };
}

// Splits a report file into its reports. A leak report whose allocation
// stack has no frame in the add-on is Node's or V8's own: LeakSanitizer
// does not scan V8's heap, so every malloc'd block that only JavaScript
// objects point to looks leaked when a node process exits. Everything else
// (memory errors, undefined behaviour, leaks allocated through the add-on)
// is the add-on's.
// A leak is the add-on's when the first frame above the allocator that is
// not a C++ library header is in the add-on, or when it is Node-API's own
// layer (napi_*, v8impl::) called straight from the add-on: the objects
// that a Node-API call makes for its caller, such as references, are the
// caller's to delete. V8's own objects made inside a Node-API call (a
// property set at registration, for instance) have V8's frames in between
// and the add-on lower down only.
function allocatedByAddon(block) {
  const frames = block
    .split('\n')
    .filter((line) => /^\s*#\d+ /.test(line))
    .slice(1)
    .filter((line) => !/libsanitizer|\/include\/c\+\+\//.test(line));
  for (const frame of frames) {
    if (frame.includes(binary) || frame.includes(path.join(root, 'src') + path.sep)) return true;
    if (!/ in (napi_\w+|v8impl::)/.test(frame)) return false;
  }
  return false;
}

function classify(text) {
  const ours = [];
  let hostLeaks = 0;
  const blocks = text.split(/\n(?=(?:Direct|Indirect) leak of |SUMMARY: )/);
  for (const block of blocks) {
    if (/^(Direct|Indirect) leak of /.test(block)) {
      if (allocatedByAddon(block)) {
        ours.push(block);
      } else {
        hostLeaks += 1;
      }
    } else if (
      !/^SUMMARY: AddressSanitizer: \d+ byte\(s\) leaked/.test(block) &&
      !/^\s*(=+\s*)?(==\d+==ERROR: LeakSanitizer: detected memory leaks\s*)?$/.test(block)
    ) {
      ours.push(block);
    }
  }
  return { ours, hostLeaks };
}

build();
fs.rmSync(reports, { recursive: true, force: true });
fs.mkdirSync(reports, { recursive: true });
const env = sanitizerEnv();
console.log(`sanitizer run: ${binary}\n  LD_PRELOAD=${env.LD_PRELOAD}\n  ASAN_OPTIONS=${env.ASAN_OPTIONS}`);
const run = spawnSync(process.execPath, [path.join(__dirname, 'test.js'), ...process.argv.slice(2)], {
  cwd: root,
  env,
  stdio: 'inherit',
});

let ourReports = 0;
let shown = 0;
let hostLeaks = 0;
for (const name of fs.readdirSync(reports).sort()) {
  const { ours, hostLeaks: host } = classify(fs.readFileSync(path.join(reports, name), 'utf8'));
  hostLeaks += host;
  ourReports += ours.length;
  // The first twenty in full; the count below says how many in all.
  for (const block of ours) {
    if (shown++ < 20) console.log(`\n==== ${name}\n${block}`);
  }
}
console.log(`sanitizer reports from the add-on: ${ourReports}`);
console.log(`leak reports of Node/V8's own allocations (not the add-on's): ${hostLeaks}`);
if (run.status !== 0) {
  console.log(`the suite failed under the sanitizers (status ${run.status}, signal ${run.signal})`);
  process.exit(1);
}
if (ourReports > 0) process.exit(1);

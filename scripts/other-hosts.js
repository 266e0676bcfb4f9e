'use strict';
// Runs the test suite under the other hosts that load Node-API add-ons, Bun
// and Deno. Their Linux x64 binaries come from the npm registry packages
// @oven/bun-linux-x64 and @deno/linux-x64-glibc, installed into
// .hosts/<host>/ (reused once there).
//   node scripts/other-hosts.js                 both hosts, every test file
//   node scripts/other-hosts.js deno            one host
//   node scripts/other-hosts.js bun -- test/core/int64.test.js
// Each test file runs in the host's own test runner (both implement
// node:test), one process a file. Failures listed in KNOWN below, with their
// reasons, are reported but do not fail the run; any other failure does.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..');

const HOSTS = {
  bun: {
    package: '@oven/bun-linux-x64',
    version: '1.5.0',
    bin: ['bin', 'bun'],
    // `bun test` ignores --expose-gc; the preload gives the suite its gc().
    // A path without "./" is a name filter to `bun test`, which then scans
    // the whole tree (and, through a wine prefix's z: link, the whole disk).
    args: (file) => [
      'test',
      '--timeout',
      '600000',
      '--preload',
      path.join(__dirname, 'hosts', 'bun-preload.js'),
      `./${file}`,
    ],
    parse: parseBun,
  },
  deno: {
    package: '@deno/linux-x64-glibc',
    version: '2.9.6',
    bin: ['deno'],
    // --allow-ffi is what loading a native add-on needs (with read access
    // to find it); the rest serves the suite: child processes, temporary
    // files, the environment, fixture builds.
    args: (file) => [
      'test',
      '--no-check',
      '--allow-ffi',
      '--allow-read',
      '--allow-write',
      '--allow-env',
      '--allow-run',
      '--allow-sys',
      '--v8-flags=--expose-gc',
      file,
    ],
    parse: parseDeno,
  },
};

// Failures that are the host's, not bytewell's, with the reason found for
// each. `file` is the test file's path relative to test/; `test` is the
// test's name (or a pattern for it), or '(file)' when
// the file did not run to its end; `output`, where given, must match the
// file's output too.
const DENO_WORKER_CHURN =
  'Deno does not free workers that are terminated: ' +
  'with no add-on at all, 30 workers whose loops only make Buffers, ' +
  'terminated while busy, hold 1.4 GiB of resident memory after they ended ' +
  'under Deno 2.9.6 (workers that end on their own: 0.2 GiB; Node: 63 MiB), ' +
  "so this churn's memory passes its bound within its first waves and it " +
  'stops there';
const KNOWN = {
  bun: [
    {
      file: 'core/bridge.test.js',
      test: 'ArrayBuffers without storage and SharedArrayBuffers are never recorded',
      reason:
        'Bun gives an empty ArrayBuffer a data address, so it is recorded; ' +
        'no view is ever served from a zero-length ArrayBuffer',
    },
    {
      file: 'core/pointers.test.js',
      test: 'a retained Buffer lives as long as the owner, also after the slot is cleared',
      reason:
        'JavaScriptCore scans the stack conservatively and may keep the ' +
        'one owner Buffer of this test alive; retention is released in Bun ' +
        'once owners are collected',
    },
    {
      file: 'core/pointers.test.js',
      test: "retention is tied to the Buffer passed as argument 0, not to the slot's memory",
      reason: 'the same conservative stack scan, for the one view of this test',
    },
    {
      file: 'core/churn.test.js',
      test: '1,000 workers in waves, half terminated while busy',
      reason:
        'Bun keeps some 50 KiB for every worker that loaded a Node-API ' +
        "add-on, an empty one too, which exceeds the test's bound",
    },
    {
      file: 'core/sweeping.test.js',
      test: 'after bytewell has loaded in a worker, every collection has swept its ArrayBuffers when it returns',
      reason:
        'Bun accepts v8.setFlagsFromString and does nothing with it (there is ' +
        'no V8 to take the flag), and its collector sometimes gives ' +
        'ArrayBuffer memory back after gc() has returned',
    },
    {
      file: 'layout/koffi.test.js',
      test: 'terminated walks environ, a char** that libc owns, to its NULL',
      reason:
        '`bun test` adds NODE_ENV=test, VITEST_POOL_ID and VITEST_WORKER_ID ' +
        "to process.env but not to the C environment (libc's getenv gives " +
        'null for them), so process.env holds three strings more than environ; ' +
        'under `bun` itself the two agree',
    },
    {
      file: 'core/fast-paths.test.js',
      test: /tests as well$/,
      output: /Cannot use test outside of the test runner/,
      reason:
        'the test runs a test file again in a child `node --test`; Bun ' +
        'has no --test flag and runs node:test files only under `bun test`',
    },
  ],
  deno: [
    {
      file: 'checked/module.test.js',
      test: /^a pointer into bytes transferred to a worker that ended/,
      output: /storedByAWorkerThatEnded/,
      reason:
        "Deno does not tear down a worker that has ended: its environment's cleanup hooks never run and its " +
        'Buffers are never freed, so the memory a pointer was stored to is still alive and the pointer is followed',
    },
    {
      file: 'core/churn.test.js',
      test: '1,000 workers in waves, half terminated while busy',
      output: /MiB over \d+ workers, past \d+ MiB: stopped there/,
      reason: DENO_WORKER_CHURN,
    },
    {
      file: 'docs/docs.test.js',
      test: /^(README\.md|docs\/[\w-]+\.md) line \d+ runs$/,
      output: /Cannot use import statement outside a module/,
      reason:
        'Deno does not take `--input-type=module -e` for a child it ' +
        'runs as node, so the ES module example is read as a script',
    },
    {
      file: 'checked/layout.test.js',
      test: 'bytewell/checked/layout is the layout API, for require and import, and leaves bytewell/layout raw',
      output: /esm\.view, checkedLayout\.view/,
      reason:
        'once a CommonJS module has required a package subpath, Deno ' +
        'answers a later import() of the same specifier with that CommonJS ' +
        'module (keys default and module.exports only) instead of the ' +
        'package\'s "import" entry; without the earlier require the same ' +
        'import() gets the ES module with every export',
    },
    {
      file: 'layout/generate.test.js',
      test: 'a generated module reads getpwuid_r, stat and getifaddrs with no compiler on PATH',
      output: /Import "bytewell\/layout" not a dependency/,
      reason:
        'Deno refuses to import a package from node_modules in a ' +
        "directory tree that has no package.json at all, as the test's " +
        'project has ("not a dependency"); with any package.json, `{}` too, ' +
        'the same import works, and require works either way',
    },
    {
      file: 'hosts/no-external-buffers.test.js',
      test: 'where every external buffer is refused, loading fails with one Error naming the cause',
      reason:
        'Deno drops the exception that a failed registration leaves ' +
        'pending and hands out the partly filled exports object',
    },
    {
      file: 'core/environments.test.js',
      test: 'registration fills the exports object it is given and returns that object',
      reason: "Deno's process.dlopen registers the add-on on a new exports " + 'object instead of module.exports',
    },
  ],
};

function hostBinary(name) {
  const host = HOSTS[name];
  const prefix = path.join(root, '.hosts', name);
  const bin = path.join(prefix, 'node_modules', ...host.package.split('/'), ...host.bin);
  if (!fs.existsSync(bin)) {
    fs.mkdirSync(prefix, { recursive: true });
    const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
    const result = spawnSync(
      npm,
      [
        'install',
        '--prefix',
        prefix,
        '--no-save',
        '--no-audit',
        '--no-fund',
        '--no-package-lock',
        `${host.package}@${host.version}`,
      ],
      { stdio: 'inherit' },
    );
    if (result.status !== 0 || !fs.existsSync(bin)) {
      throw new Error(`could not install ${host.package}@${host.version}`);
    }
  }
  return bin;
}

function stripAnsi(text) {
  // biome-ignore lint/suspicious/noControlCharactersInRegex: the escape that starts a colour sequence
  return text.replace(/\x1b\[[0-9;]*m/g, '');
}

// `bun test` reports "(pass) name [1.00ms]", "(fail) suite > name".
function parseBun(output) {
  const results = [];
  for (const line of stripAnsi(output).split('\n')) {
    const match = /^\((pass|fail|skip|todo)\) (.+?)(?: \[[\d.]+m?s\])?$/.exec(line.trim());
    if (match) results.push({ name: match[2], status: match[1] });
  }
  return results;
}

// `deno test` reports "name ... ok (12ms)", "name ... FAILED (3ms)". A test
// that runs for over a minute has "'name' has been running for over (1m0s)"
// and a line break written between its name and its result.
function parseDeno(output) {
  const results = [];
  const statuses = { ok: 'pass', FAILED: 'fail', ignored: 'skip' };
  const text = stripAnsi(output).replace(/'[^\n]*' has been running for over \([^)\n]*\)\n/g, '');
  for (const line of text.split('\n')) {
    const match = /^\s*(.+?) \.\.\. (ok|FAILED|ignored)(?: \(.*\))?$/.exec(line);
    if (match) results.push({ name: match[1], status: statuses[match[2]] });
  }
  return results;
}

function runFile(name, bin, file) {
  const host = HOSTS[name];
  return new Promise((resolve) => {
    const child = spawn(bin, host.args(path.relative(root, file)), {
      cwd: root,
      env: { ...process.env, NO_COLOR: '1' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.setEncoding('utf8').on('data', (chunk) => {
      output += chunk;
    });
    child.stderr.setEncoding('utf8').on('data', (chunk) => {
      output += chunk;
    });
    const timer = setTimeout(() => child.kill('SIGKILL'), 20 * 60 * 1000);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      output += `\n[${name} exited with code ${code}, signal ${signal}]\n`;
      const results = host.parse(output);
      const failed = code !== 0 || signal !== null;
      if (failed && !results.some((r) => r.status === 'fail')) {
        results.push({ name: '(file)', status: 'fail' });
      }
      resolve({ file, code, signal, output, results });
    });
  });
}

// A test file's path relative to test/, with '/' separators.
const testName = (file) => path.relative(path.join(root, 'test'), file).split(path.sep).join('/');

function knownReason(name, run, test) {
  const file = testName(run.file);
  const entry = KNOWN[name].find(
    (k) =>
      (k.file === undefined || k.file === file) &&
      (k.test instanceof RegExp ? k.test.test(test) : k.test === test) &&
      (k.output === undefined || k.output.test(run.output)),
  );
  return entry?.reason;
}

async function runHost(name, files, logDir) {
  const bin = hostBinary(name);
  const version = spawnSync(bin, ['--version'], { encoding: 'utf8' }).stdout.split('\n')[0];
  const label = version.startsWith(name) ? version.trim() : `${name} ${version.trim()}`;
  console.log(`\n== ${label} (${path.relative(root, bin)})`);
  const queue = [...files];
  const runs = [];
  const workers = Array.from({ length: Math.max(1, Math.min(4, os.cpus().length >> 1)) }, async () => {
    while (queue.length > 0) runs.push(await runFile(name, bin, queue.shift()));
  });
  await Promise.all(workers);
  runs.sort((a, b) => a.file.localeCompare(b.file));

  const tally = { pass: 0, fail: 0, known: 0, skip: 0 };
  for (const run of runs) {
    const base = testName(run.file);
    fs.writeFileSync(path.join(logDir, `${name}-${base.replace(/\//g, '-')}.log`), run.output);
    for (const result of run.results) {
      if (result.status === 'pass') tally.pass++;
      else if (result.status === 'fail') {
        const reason = knownReason(name, run, result.name);
        if (reason) {
          tally.known++;
          console.log(`  known   ${base}: ${result.name}\n          (${reason})`);
        } else {
          tally.fail++;
          console.log(`  FAILED  ${base}: ${result.name}`);
        }
      } else tally.skip++;
    }
  }
  console.log(
    `  ${name}: ${tally.pass} passed, ${tally.fail} failed, ` +
      `${tally.known} known failures, ${tally.skip} skipped; logs in ${path.relative(root, logDir)}/`,
  );
  return tally;
}

async function main() {
  const argv = process.argv.slice(2);
  const dash = argv.indexOf('--');
  const names = dash === -1 ? argv : argv.slice(0, dash);
  const hosts = names.length > 0 ? names : Object.keys(HOSTS);
  for (const name of hosts) {
    if (!HOSTS[name]) throw new Error(`unknown host ${name}; known: ${Object.keys(HOSTS).join(', ')}`);
  }
  const testDir = path.join(root, 'test');
  const files =
    dash !== -1 && argv.length > dash + 1
      ? argv.slice(dash + 1).map((f) => path.resolve(f))
      : require('./test-files')
          .testFiles(testDir)
          .map((f) => path.join(testDir, f));

  // The fixtures are built once, by Node, before any host runs.
  require('../test/support/fixtures').buildAllFixtures();

  const logDir = path.join(root, '.hosts', 'logs');
  fs.mkdirSync(logDir, { recursive: true });
  let failed = 0;
  for (const name of hosts) failed += (await runHost(name, files, logDir)).fail;
  process.exitCode = failed === 0 ? 0 : 1;
}

module.exports = { hostBinary, HOSTS, KNOWN };

if (require.main === module) {
  main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
}

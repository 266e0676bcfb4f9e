'use strict';
// A module bytewell-cdef --library generated here for linux-arm64, run by
// arm64 Node under qemu-aarch64: its calls into the arm64 libc, and its
// sizes and constants against aarch64-linux-gnu-gcc's own program.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const QEMU = '/usr/bin/qemu-aarch64';
const QEMU_LD_PREFIX = '/usr/aarch64-linux-gnu';
const onPath = (command) => spawnSync(command, ['--version'], { encoding: 'utf8' }).status === 0;
// An installed package has the tests but not the scripts that fetch the
// other targets' Node and build the add-on for them.
const scripts = fs.existsSync(path.join(root, 'scripts', 'wine.js'));
const skip =
  process.platform !== 'linux' || process.arch !== 'x64'
    ? 'the arm64 run is made from linux-x64'
    : !scripts
      ? 'no scripts/ (an installed package)'
      : !fs.existsSync(QEMU)
        ? 'no qemu-aarch64 here (Debian: qemu-user)'
        : !onPath('aarch64-linux-gnu-gcc')
          ? 'no aarch64-linux-gnu-gcc here (Debian: g++-aarch64-linux-gnu)'
          : !fs.existsSync(path.join(root, 'node_modules', 'koffi'))
            ? 'koffi is not installed'
            : process.env.BYTEWELL_SANITIZER_RUN
              ? "qemu's arm64 Node does not start with the sanitizer runtime preloaded"
              : false;

function run(command, args, options) {
  const result = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 1 << 26, ...options });
  assert.strictEqual(result.status, 0, `${command} ${args.join(' ')} failed:\n${result.stdout}${result.stderr}`);
  return result.stdout;
}

// arm64 Node, koffi for arm64 and this checkout's add-on for arm64, made
// once into .matrix/ and prebuilds/ (as npm run test:arm64 makes them).
function arm64Tools() {
  const { nodeBinary } = require('../../scripts/node-versions.js');
  const node = nodeBinary('22', 'linux-arm64');
  const koffiPrefix = path.join(root, '.matrix', 'linux-arm64-koffi');
  const version = require('../../package-lock.json').packages['node_modules/koffi'].version;
  const koffi = path.join(koffiPrefix, 'node_modules', 'koffi');
  const installed = path.join(koffi, 'package.json');
  if (!fs.existsSync(installed) || JSON.parse(fs.readFileSync(installed, 'utf8')).version !== version) {
    run('npm', [
      'install',
      '--prefix',
      koffiPrefix,
      '--no-save',
      '--no-audit',
      '--no-fund',
      '--ignore-scripts',
      '--os=linux',
      '--cpu=arm64',
      `koffi@${version}`,
    ]);
  }
  return { node, koffi, addon: addonFor('linux-arm64', path.join('build-prebuild', 'linux-arm64', 'Release')) };
}

// This checkout's add-on built for `target` (by scripts/prebuild.js, once).
function addonFor(target, dir) {
  const built = path.join(root, dir, 'binding.node');
  if (!fs.existsSync(built)) {
    run(process.execPath, [path.join(root, 'scripts', 'prebuild.js')], {
      cwd: root,
      env: { ...process.env, BYTEWELL_PREBUILDS: target },
    });
  }
  return built;
}

// A project with bytewell as a package would install it (no build/ of this
// machine's, the arm64 prebuild) and koffi for arm64.
function project(dir, koffi, target, addon) {
  const own = path.join(dir, 'node_modules', 'bytewell');
  fs.mkdirSync(path.join(own, 'node_modules'), { recursive: true });
  for (const entry of ['lib', 'bin', 'index.js', 'package.json']) {
    fs.cpSync(path.join(root, entry), path.join(own, entry), { recursive: true });
  }
  const prebuilds = path.join(own, 'prebuilds', target);
  fs.mkdirSync(prebuilds, { recursive: true });
  fs.copyFileSync(
    addon,
    path.join(prebuilds, target.startsWith('linux') ? 'bytewell.napi.glibc.node' : 'bytewell.napi.node'),
  );
  // The probe beside it, for checked mode (BYTEWELL_CHECKED=1 reaches the child).
  fs.mkdirSync(path.join(prebuilds, 'probe'));
  fs.copyFileSync(path.join(path.dirname(addon), 'probe.node'), path.join(prebuilds, 'probe', 'probe.node'));
  fs.cpSync(path.join(root, 'node_modules', 'node-gyp-build'), path.join(own, 'node_modules', 'node-gyp-build'), {
    recursive: true,
  });
  if (koffi !== null) fs.symlinkSync(koffi, path.join(dir, 'node_modules', 'koffi'), 'dir');
}

const PROGRAM = String.raw`
const koffi = require('koffi');
const { view, alloc } = require('bytewell/layout');
const c = require('./libc.js');
const F = c.functions;
const out = Buffer.alloc(32);
const n = F.snprintf(out, out.length, '%d:%s:%ld', 'int', 7, 'const char *', 'arm64', 'long', 2 ** 40);
const end = new BigUint64Array(1);
const parsed = F.strtol(Buffer.from('99 rest\0'), end, 10);
const numbers = Int32Array.of(4, 1, 3, 2);
F.qsort(numbers, numbers.length, 4, (a, b) => koffi.decode(a, 'int') - koffi.decode(b, 'int'));
const tm = view(c.types['struct tm'], alloc(c.types['struct tm']));
const same = F.gmtime_r(BigInt64Array.of(1700000000n), tm);
process.stdout.write(JSON.stringify({
  arch: process.arch,
  printed: out.toString('latin1', 0, n),
  parsed,
  sorted: [...numbers],
  date: [tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday],
  same: same.tm_mday === tm.tm_mday,
  sizes: { tm: c.types['struct tm'].size, div_t: c.types.ldiv_t.size, fpos: c.types.fpos_t.size },
  constants: { RAND_MAX: c.constants.RAND_MAX, BUFSIZ: c.constants.BUFSIZ, CLOCKS_PER_SEC: c.constants.CLOCKS_PER_SEC, EOF: c.constants.EOF },
}));
`;

const ORACLE = String.raw`
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
int main(void) {
  printf("{\"tm\": %zu, \"div_t\": %zu, \"fpos\": %zu, \"RAND_MAX\": %d, \"BUFSIZ\": %d, \"CLOCKS_PER_SEC\": %ld, \"EOF\": %d}",
         sizeof(struct tm), sizeof(ldiv_t), sizeof(fpos_t), RAND_MAX, BUFSIZ, (long)CLOCKS_PER_SEC, EOF);
  return 0;
}
`;

test('a module generated for linux-arm64 calls the arm64 libc under qemu, with gcc-for-arm64 sizes and constants', {
  skip,
  timeout: 600000,
}, (t) => {
  const { node, koffi, addon } = arm64Tools();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-arm64-bound-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  project(dir, koffi, 'linux-arm64', addon);
  const functions = ['abs', 'snprintf', 'qsort', 'strtol', 'gmtime_r'].flatMap((name) => ['--functions', name]);
  run(
    process.execPath,
    [
      path.join(root, 'bin', 'bytewell-cdef.js'),
      '<stdlib.h>',
      '<stdio.h>',
      '<time.h>',
      // Types no kept function uses, named to be kept too.
      'ldiv_t',
      'fpos_t',
      '--library',
      'libc.so.6',
      '--target',
      'linux-arm64',
      ...functions,
      '-o',
      'libc.js',
    ],
    { cwd: dir },
  );
  fs.writeFileSync(path.join(dir, 'run.js'), PROGRAM);
  const env = { ...process.env, QEMU_LD_PREFIX };
  const report = JSON.parse(run(QEMU, [node, 'run.js'], { cwd: dir, env }));
  fs.writeFileSync(path.join(dir, 'oracle.c'), ORACLE);
  run('aarch64-linux-gnu-gcc', ['-static', '-o', path.join(dir, 'oracle'), path.join(dir, 'oracle.c')]);
  const oracle = JSON.parse(run(QEMU, [path.join(dir, 'oracle')], { env }));
  assert.strictEqual(report.arch, 'arm64');
  assert.strictEqual(report.printed, `7:arm64:${2 ** 40}`);
  assert.strictEqual(report.parsed, 99);
  assert.deepStrictEqual(report.sorted, [1, 2, 3, 4]);
  assert.deepStrictEqual(report.date, [2023, 11, 14]);
  assert.ok(report.same);
  assert.deepStrictEqual(report.sizes, { tm: oracle.tm, div_t: oracle.div_t, fpos: oracle.fpos });
  assert.deepStrictEqual(report.constants, {
    RAND_MAX: oracle.RAND_MAX,
    BUFSIZ: oracle.BUFSIZ,
    CLOCKS_PER_SEC: oracle.CLOCKS_PER_SEC,
    EOF: oracle.EOF,
  });
});

// ------------------------------------------------------- win32-x64 under wine

const { wine: findWine, windowsNode, runUnderWine } = scripts ? require('../../scripts/wine.js') : {};

const windowsSkip =
  process.platform !== 'linux' || process.arch !== 'x64'
    ? 'the Windows run is made from linux-x64'
    : !scripts
      ? 'no scripts/ (an installed package)'
      : !onPath('x86_64-w64-mingw32-gcc')
        ? 'no x86_64-w64-mingw32-gcc here (Debian: gcc-mingw-w64-x86-64)'
        : !fs.existsSync(path.join(root, 'node_modules', 'koffi'))
          ? 'koffi is not installed'
          : false;

// koffi for win32-x64 at the locked version, into .matrix/ once.
function windowsKoffi() {
  const prefix = path.join(root, '.matrix', 'win32-koffi');
  const version = require('../../package-lock.json').packages['node_modules/koffi'].version;
  const installed = path.join(prefix, 'node_modules', 'koffi', 'package.json');
  if (!fs.existsSync(installed) || JSON.parse(fs.readFileSync(installed, 'utf8')).version !== version) {
    run('npm', [
      'install',
      '--prefix',
      prefix,
      '--no-save',
      '--no-audit',
      '--no-fund',
      '--ignore-scripts',
      '--os=win32',
      '--cpu=x64',
      `koffi@${version}`,
    ]);
  }
  return path.join(prefix, 'node_modules');
}

const WINDOWS_PROGRAM = String.raw`
const fs = require('node:fs');
let report;
try {
  const koffi = require('koffi');
  const { view, alloc } = require('bytewell/layout');
  const k = require('./kernel32.js');
  const m = require('./msvcrt.js');
  const info = view(k.types.SYSTEM_INFO, alloc(k.types.SYSTEM_INFO));
  k.functions.GetSystemInfo(info);
  const name = Buffer.alloc(2 * k.constants.MAX_PATH);
  const n = k.functions.GetModuleFileNameW(null, name, k.constants.MAX_PATH);
  const locales = [];
  const each = k.callback('LOCALE_ENUMPROCW', (locale) => {
    locales.push(typeof locale);
    return locales.length < 3 ? 1 : 0;
  });
  k.functions.EnumSystemLocalesW(each, k.constants.LCID_INSTALLED);
  each.close();
  const numbers = Int32Array.of(3, 1, 2);
  m.functions.qsort(numbers, 3, 4, (a, b) => koffi.decode(a, 'int') - koffi.decode(b, 'int'));
  let refused = null;
  try {
    k.functions.GetSystemInfo(5);
  } catch (error) {
    refused = error.message;
  }
  report = {
    platform: process.platform + '-' + process.arch,
    page: info.dwPageSize,
    cpus: info.dwNumberOfProcessors,
    file: name.toString('utf16le', 0, n * 2),
    exe: process.execPath,
    locales,
    sorted: [...numbers],
    pid: k.functions.GetCurrentProcessId() === process.pid,
    refused,
    sizes: { SYSTEM_INFO: k.types.SYSTEM_INFO.size },
    constants: { MAX_PATH: k.constants.MAX_PATH, LCID_INSTALLED: k.constants.LCID_INSTALLED },
  };
} catch (error) {
  report = { error: error.stack };
}
fs.writeFileSync('result.json', JSON.stringify(report));
`;

const WINDOWS_ORACLE = String.raw`
#include <windows.h>
#include <stdio.h>
int main(void) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  FILE *out = fopen("oracle.json", "w");
  fprintf(out, "{\"SYSTEM_INFO\": %u, \"MAX_PATH\": %d, \"LCID_INSTALLED\": %d, \"page\": %lu}",
          (unsigned)sizeof(SYSTEM_INFO), MAX_PATH, LCID_INSTALLED, (unsigned long)info.dwPageSize);
  fclose(out);
  return 0;
}
`;

test('modules generated for win32-x64 call kernel32 and msvcrt under wine with Windows Node, with mingw sizes', {
  skip: windowsSkip,
  timeout: 600000,
}, (t) => {
  const wine = findWine();
  if (!wine) {
    t.skip('wine64 is not installed (Debian: wine64)');
    return;
  }
  const exe = windowsNode('22');
  const koffiModules = windowsKoffi();
  const addon = addonFor('win32-x64', 'build-win64');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-win32-bound-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  // Windows Node does not follow the project's symlinks under wine: copies.
  project(dir, null, 'win32-x64', addon);
  for (const name of ['koffi', '@koromix']) {
    fs.cpSync(path.join(koffiModules, name), path.join(dir, 'node_modules', name), { recursive: true });
  }
  const generate = (headers, library, functions, out) =>
    run(
      process.execPath,
      [
        path.join(root, 'bin', 'bytewell-cdef.js'),
        ...headers,
        '--library',
        library,
        '--target',
        'win32-x64',
        ...functions.flatMap((name) => ['--functions', name]),
        '-o',
        out,
      ],
      { cwd: dir },
    );
  generate(
    ['<windows.h>'],
    'kernel32.dll',
    ['GetSystemInfo', 'GetModuleFileNameW', 'EnumSystemLocalesW', 'GetCurrentProcessId'],
    'kernel32.js',
  );
  generate(['<stdlib.h>'], 'msvcrt.dll', ['qsort'], 'msvcrt.js');
  fs.writeFileSync(path.join(dir, 'run.js'), WINDOWS_PROGRAM);
  const prefix = path.join(dir, 'wineprefix');
  const under = (program, args) =>
    runUnderWine(wine, program, args, { prefix, cwd: dir, outputFile: path.join(dir, 'wine-output.txt') });
  const ran = under(exe, ['run.js']);
  assert.strictEqual(ran.status, 0, ran.text);
  const report = JSON.parse(fs.readFileSync(path.join(dir, 'result.json'), 'utf8'));
  assert.strictEqual(report.error, undefined, report.error);
  fs.writeFileSync(path.join(dir, 'oracle.c'), WINDOWS_ORACLE);
  run('x86_64-w64-mingw32-gcc', ['-o', path.join(dir, 'oracle.exe'), path.join(dir, 'oracle.c')]);
  assert.strictEqual(under(path.join(dir, 'oracle.exe'), []).status, 0);
  const oracle = JSON.parse(fs.readFileSync(path.join(dir, 'oracle.json'), 'utf8'));
  assert.strictEqual(report.platform, 'win32-x64');
  assert.strictEqual(report.page, oracle.page);
  assert.ok(report.cpus >= 1);
  assert.strictEqual(report.file.toLowerCase(), report.exe.toLowerCase());
  assert.deepStrictEqual(report.locales, ['bigint', 'bigint', 'bigint']);
  assert.deepStrictEqual(report.sorted, [1, 2, 3]);
  assert.ok(report.pid);
  assert.match(report.refused, /^GetSystemInfo: parameter 'lpSystemInfo' .* got 5$/);
  assert.deepStrictEqual(report.sizes, { SYSTEM_INFO: oracle.SYSTEM_INFO });
  assert.deepStrictEqual(report.constants, { MAX_PATH: oracle.MAX_PATH, LCID_INSTALLED: oracle.LCID_INSTALLED });
});

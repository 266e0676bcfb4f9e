'use strict';
// The C compiler is the oracle of every layout: a C program built here from
// test/layout/corpus.h prints sizeof, _Alignof and offsetof of each declared
// name and member, and the bytes of every bitfield after storing known
// values; the layer must say the same, for the types cdef makes of the same
// text and for those the JavaScript constructors build. glibc's system
// structs are checked against cdef's reading of a mirror of them.
//
// Each target's rules are checked where its compiler and a way to run its
// programs are found: gcc on Linux x64; the same gcc with -mms-bitfields,
// which is what mingw-w64 does on Windows by default; gcc for arm64, whose
// programs run under qemu-aarch64 on an x64 machine (where the layer's side
// runs in a child that takes itself for arm64: the sizes of the two data
// models are the same, plain char is not). The win-x64 run proper, with
// mingw-w64 gcc and Windows Node under wine, is scripts/windows-layout.js.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { cdef } = require('../../lib/layout/cdef/index.js');
const { cProgram, layerReport, differences, typeEntries } = require('./oracle.js');
const { constructed } = require('./constructed.js');
const { runNode, assertCleanExit } = require('../support/child.js');

const layoutDir = __dirname;
const corpusFile = path.join(layoutDir, 'corpus.h');
const corpus = fs.readFileSync(corpusFile, 'utf8');
const CORPUS_INCLUDES = ['<stdint.h>', '<stddef.h>', '<sys/types.h>', `"${corpusFile}"`];
const SYSTEM_INCLUDES = [
  '<stdint.h>',
  '<stddef.h>',
  '<sys/types.h>',
  '<time.h>',
  '<sys/time.h>',
  '<sys/stat.h>',
  '<sys/uio.h>',
  '<sys/socket.h>',
  '<pwd.h>',
  '<grp.h>',
  '<sys/utsname.h>',
  '<dirent.h>',
  '<netinet/in.h>',
  '<netdb.h>',
  '<poll.h>',
  '<sys/resource.h>',
  '<fcntl.h>',
  '<sys/ioctl.h>',
];
const SYSTEM_STRUCTS = [
  'struct tm',
  'struct stat',
  'struct timespec',
  'struct sockaddr_in6',
  'struct addrinfo',
  'struct passwd',
  'struct iovec',
  'struct utsname',
  'struct dirent',
];

const TARGETS = [
  { label: 'gcc on Linux x64', arch: 'x64', triple: 'x86_64-linux-gnu', rules: 'sysv', flags: [] },
  {
    label: 'gcc -mms-bitfields (the Windows bitfield rules)',
    arch: 'x64',
    triple: 'x86_64-linux-gnu',
    rules: 'ms',
    flags: ['-mms-bitfields'],
    noSystem: true,
  },
  { label: 'gcc on Linux for arm64', arch: 'arm64', triple: 'aarch64-linux-gnu', rules: 'arm64', flags: [] },
];

// The sanitizer run preloads its runtime into every process; the compiler,
// qemu and the oracle's programs are not what it checks.
const toolEnv = { ...process.env };
delete toolEnv.LD_PRELOAD;

function machineOf(compiler) {
  const result = spawnSync(compiler, ['-dumpmachine'], { encoding: 'utf8', env: toolEnv });
  return result.status === 0 ? result.stdout.trim() : null;
}

// { compiler, flags, runner } for a target, or the reason it cannot run.
function toolsFor(target) {
  if (process.platform !== 'linux') return 'these compilers build for Linux';
  const cpu = target.triple.split('-')[0];
  const compiler = ['gcc', `${target.triple}-gcc`].find((name) => (machineOf(name) || '').startsWith(`${cpu}-`));
  if (!compiler) return `no gcc for ${target.triple} here`;
  if (target.arch === process.arch) {
    // A cross compiler's programs link statically, needing no target libc.
    return { compiler, flags: compiler === 'gcc' ? target.flags : [...target.flags, '-static'], runner: [] };
  }
  if (process.arch === 'x64' && target.arch === 'arm64' && fs.existsSync('/usr/bin/qemu-aarch64')) {
    return { compiler, flags: [...target.flags, '-static'], runner: ['/usr/bin/qemu-aarch64'] };
  }
  return `cannot run ${target.arch} programs on this ${process.arch} machine`;
}

const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-layout-'));
test.after(() => fs.rmSync(workDir, { recursive: true, force: true }));

// What the compiler says of `types`.
function compilerReport(name, types, includes, tools) {
  const source = path.join(workDir, `${name}.c`);
  const program = path.join(workDir, name);
  const output = path.join(workDir, `${name}.json`);
  fs.writeFileSync(source, `#define _GNU_SOURCE\n${cProgram(types, includes)}`);
  const build = spawnSync(tools.compiler, ['-std=gnu11', '-w', ...tools.flags, '-o', program, source], {
    encoding: 'utf8',
    env: toolEnv,
  });
  assert.strictEqual(build.status, 0, `${tools.compiler} failed on ${source}:\n${build.stderr}`);
  const [run, ...runArgs] = [...tools.runner, program, output];
  const result = spawnSync(run, runArgs, { encoding: 'utf8', env: toolEnv });
  assert.strictEqual(result.status, 0, `${program} failed: ${result.stderr}`);
  return JSON.parse(fs.readFileSync(output, 'utf8'));
}

// What the layer says, in this process for this machine's targets, else in
// a child that takes itself for the target's architecture.
async function layerReports(target, systemFile) {
  if (target.arch === process.arch) {
    return {
      corpus: layerReport(cdef(corpus, { bitfields: target.rules })),
      constructed: layerReport(constructed(target.rules)),
      system: systemFile && layerReport(cdef(fs.readFileSync(systemFile, 'utf8'), { bitfields: target.rules })),
    };
  }
  const output = path.join(workDir, `layer-${target.arch}.json`);
  const result = await runNode({
    source:
      `Object.defineProperty(process, 'arch', { value: ${JSON.stringify(target.arch)} });\n` +
      `require(${JSON.stringify(path.join(layoutDir, 'platform-report.js'))});\n`,
    args: [output, ...(systemFile ? [systemFile] : [])],
  });
  assertCleanExit(result, 'platform-report.js');
  const report = JSON.parse(fs.readFileSync(output, 'utf8'));
  assert.strictEqual(report.error, undefined);
  assert.strictEqual(report.arch, target.arch);
  return report;
}

for (const target of TARGETS) {
  const tools = toolsFor(target);
  const skip = typeof tools === 'string' && tools;
  const mirror = path.join(layoutDir, `system-linux-${target.arch}.h`);
  const systemFile = !target.noSystem && fs.existsSync(mirror) ? mirror : null;

  test(`cdef and the constructors lay the corpus out as ${target.label}`, { skip }, async () => {
    const types = cdef(corpus, { bitfields: target.rules });
    assert.ok(typeEntries(types).length >= 30);
    const compiler = compilerReport(`corpus-${target.rules}`, types, CORPUS_INCLUDES, tools);
    assert.deepStrictEqual(
      Object.keys(compiler),
      typeEntries(types).map(([name]) => name),
    );
    const layer = await layerReports(target, systemFile);
    assert.deepStrictEqual(differences(compiler, layer.corpus), []);
    assert.deepStrictEqual(differences(compiler, layer.constructed), []);
    if (!systemFile) return;
    const system = cdef(fs.readFileSync(systemFile, 'utf8'));
    for (const name of SYSTEM_STRUCTS) assert.ok(system[name], name);
    const fromHeaders = compilerReport(`system-${target.arch}`, system, SYSTEM_INCLUDES, tools);
    assert.deepStrictEqual(differences(fromHeaders, layer.system), []);
  });
}

test('the oracle sees a layout that differs from the compiler', {
  skip: typeof toolsFor(TARGETS[0]) === 'string',
}, () => {
  // The corpus's struct mixed_bits laid out with the other platform's rules.
  const text = 'struct mixed_bits { char c; int x : 4; short s : 9; int y : 20; long long z : 40; char after; };';
  const right = cdef(text, { bitfields: 'sysv' });
  const compiler = compilerReport('wrong', right, CORPUS_INCLUDES, toolsFor(TARGETS[0]));
  const found = differences(compiler, layerReport(cdef(text, { bitfields: 'ms' })));
  assert.strictEqual(found.length, 1);
  assert.match(found[0], /^struct mixed_bits:\n {2}compiler \{"size":16,/);
});

'use strict';
// The layout layer's compiler oracle for win-x64, called by
// scripts/windows-wine.js: the corpus program (test/layout/oracle.js)
// built with mingw-w64 gcc and run under wine says what the Windows
// compiler makes of test/layout/corpus.h; Windows Node under wine, with the
// cross-built binding, says what the layer makes of it. The same is done
// for a sample of the records of mingw-w64's Windows headers. Returns the
// differences as failure lines (none when the two agree).
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
// Run as a script (below), it takes itself for win32-x64 before the layer loads.
if (require.main === module) require('../test/layout/header-report.js').takePlatform('win32-x64');
const { cdef } = require('../lib/layout/cdef/index.js');
const { cProgram, differences } = require('../test/layout/oracle.js');

const root = path.join(__dirname, '..');
const corpusFile = path.join(root, 'test', 'layout', 'corpus.h');
// The thread model scripts/cross-windows.sh builds the add-on with.
const compiler = 'x86_64-w64-mingw32-gcc-posix';

// mingw-w64 Windows headers: the mingw compiler's own preprocessing of
// them is read by cdef under Windows Node, and a sample of their records is
// measured by a program the compiler builds.
const WINDOWS_HEADERS = [
  'winsock2.h',
  'windows.h',
  'ws2tcpip.h',
  'iphlpapi.h',
  'winternl.h',
  'shlobj.h',
  'dbghelp.h',
  'tlhelp32.h',
  'psapi.h',
  'winioctl.h',
];
// One record in SAMPLE_EVERY, in the order cdef declares them.
const SAMPLE_EVERY = 8;

// The sample: named records (by tag, or the typedef name of an unnamed
// one) whose names no macro renames.
function sampleRecords(types, text) {
  const macros = new Set(Array.from(text.matchAll(/^#define (\w+)/gm), (match) => match[1]));
  const records = Object.entries(types).filter(
    ([name, type]) =>
      type &&
      (type.kind === 'struct' || type.kind === 'union') &&
      !type.opaque &&
      (name === type.name ? /^(?:struct|union) \w+$/.test(name) : type.anonymous) &&
      !macros.has(name.slice(name.indexOf(' ') + 1)),
  );
  return Object.fromEntries(records.filter((_, i) => i % SAMPLE_EVERY === 0));
}

// The differences between mingw gcc's and cdef's layouts of the sample.
function headerRun({ wineRun, node, dll, dir }) {
  const source = path.join(dir, 'headers.c');
  const text = path.join(dir, 'headers.i');
  fs.writeFileSync(source, WINDOWS_HEADERS.map((header) => `#include <${header}>\n`).join(''));
  const preprocess = spawnSync(compiler, ['-E', '-dD', '-w', '-o', text, source], { encoding: 'utf8' });
  if (preprocess.error || preprocess.status !== 0) {
    return [`layout: ${compiler} -E failed: ${preprocess.error ? preprocess.error.message : preprocess.stderr}`];
  }
  const program = path.join(dir, 'headers-program.c');
  const exe = path.join(dir, 'headers.exe');
  const namesFile = path.join(dir, 'headers-sample.json');
  // The program is written from cdef's reading as Windows has it (its
  // anonymous members by tag or typedef name change the member paths).
  const writer = spawnSync(process.execPath, [__filename, text, program, namesFile], { encoding: 'utf8' });
  if (writer.status !== 0) return [`layout: writing the headers' program failed: ${writer.stderr}`];
  const names = JSON.parse(fs.readFileSync(namesFile, 'utf8'));
  const build = spawnSync(compiler, ['-std=gnu11', '-w', '-static', '-o', exe, program], { encoding: 'utf8' });
  if (build.error || build.status !== 0) {
    return [`layout: ${compiler} failed on the headers' program: ${build.error ? build.error.message : build.stderr}`];
  }
  const compilerFile = path.join(dir, 'headers-compiler.json');
  const layerFile = path.join(dir, 'headers-layer.json');
  fs.rmSync(compilerFile, { force: true });
  fs.rmSync(layerFile, { force: true });
  wineRun([exe, compilerFile]);
  wineRun([node, path.join(root, 'test', 'layout', 'platform-report.js'), layerFile, text], { BYTEWELL_BINARY: dll });
  if (!fs.existsSync(compilerFile)) return ["layout: the headers' program wrote nothing under wine"];
  if (!fs.existsSync(layerFile)) return ['layout: Windows Node wrote no layout report of the headers under wine'];
  const layer = JSON.parse(fs.readFileSync(layerFile, 'utf8'));
  if (layer.error) return [`layout: the layer failed on the headers under Windows Node: ${layer.error}`];
  const found = differences(JSON.parse(fs.readFileSync(compilerFile, 'utf8')), layer.system, names).map(
    (line) => `layout (Windows headers): ${line}`,
  );
  console.log(
    `windows-wine: layouts of ${names.length} records of ${WINDOWS_HEADERS.length} Windows headers ` +
      `${found.length ? 'DIFFER from' : 'match'} mingw-w64 gcc`,
  );
  return found;
}

function run({ wine, env, node, dll, dir }) {
  fs.mkdirSync(dir, { recursive: true });
  // Names and member paths do not depend on the platform; the program is
  // written from this one's reading of the corpus.
  const types = cdef(fs.readFileSync(corpusFile, 'utf8'), { bitfields: 'ms' });
  const source = path.join(dir, 'corpus.c');
  const exe = path.join(dir, 'corpus.exe');
  fs.writeFileSync(source, cProgram(types, ['<stdint.h>', '<stddef.h>', '<sys/types.h>', `"${corpusFile}"`]));
  const build = spawnSync(compiler, ['-std=gnu11', '-w', '-static', '-o', exe, source], { encoding: 'utf8' });
  if (build.error || build.status !== 0) {
    return [`layout: ${compiler} failed: ${build.error ? build.error.message : build.stderr}`];
  }
  const wineRun = (args, extraEnv = {}) =>
    spawnSync(wine, args, {
      cwd: dir,
      env: { ...env, ...extraEnv },
      encoding: 'utf8',
      timeout: 180000,
    });
  const compilerFile = path.join(dir, 'compiler.json');
  const layerFile = path.join(dir, 'layer.json');
  fs.rmSync(compilerFile, { force: true });
  fs.rmSync(layerFile, { force: true });
  wineRun([exe, compilerFile]);
  wineRun([node, path.join(root, 'test', 'layout', 'platform-report.js'), layerFile], { BYTEWELL_BINARY: dll });
  if (!fs.existsSync(compilerFile)) return ['layout: the corpus program wrote nothing under wine'];
  if (!fs.existsSync(layerFile)) return ['layout: Windows Node wrote no layout report under wine'];
  const fromCompiler = JSON.parse(fs.readFileSync(compilerFile, 'utf8'));
  const layer = JSON.parse(fs.readFileSync(layerFile, 'utf8'));
  if (layer.error) return [`layout: the layer failed under Windows Node: ${layer.error}`];
  const found = [];
  if (layer.platform !== 'win32' || layer.long !== 4) {
    found.push(`layout: expected win32 with a 4-byte long, got ${layer.platform} with ${layer.long}`);
  }
  found.push(...differences(fromCompiler, layer.corpus).map((line) => `layout (cdef): ${line}`));
  found.push(...differences(fromCompiler, layer.constructed).map((line) => `layout (constructors): ${line}`));
  const names = Object.keys(layer.corpus).length;
  console.log(
    `windows-wine: layouts of ${names} corpus declarations ` +
      `${found.length ? 'DIFFER from' : 'match'} mingw-w64 gcc`,
  );
  found.push(...headerRun({ wineRun, node, dll, dir }));
  return found;
}

// node windows-layout.js HEADERS.i PROGRAM.c NAMES.json: the headers'
// program and its record names, in a process that takes itself for
// win32-x64.
if (require.main === module) {
  const [text, program, namesFile] = process.argv.slice(2);
  const source = fs.readFileSync(text, 'utf8');
  const sample = sampleRecords(cdef(source, { bitfields: 'ms' }), source);
  fs.writeFileSync(
    program,
    cProgram(
      sample,
      WINDOWS_HEADERS.map((header) => `<${header}>`),
    ),
  );
  fs.writeFileSync(namesFile, JSON.stringify(Object.keys(sample)));
}

module.exports = { run };

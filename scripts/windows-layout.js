'use strict';
// The layout layer's compiler oracle for win-x64, called by
// scripts/windows-wine.js: the corpus program (test/layout/oracle.js)
// built with mingw-w64 gcc and run under wine says what the Windows
// compiler makes of test/layout/corpus.h; Windows Node under wine, with the
// cross-built binding, says what the layer makes of it. Returns the
// differences as failure lines (none when the two agree).
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { cdef } = require('../lib/layout/cdef/index.js');
const { cProgram, differences } = require('../test/layout/oracle.js');

const root = path.join(__dirname, '..');
const corpusFile = path.join(root, 'test', 'layout', 'corpus.h');
// The thread model scripts/cross-windows.sh builds the add-on with.
const compiler = 'x86_64-w64-mingw32-gcc-posix';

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
  const wineRun = (args, extraEnv = {}) => spawnSync(wine, args, {
    cwd: dir, env: { ...env, ...extraEnv }, encoding: 'utf8', timeout: 180000,
  });
  const compilerFile = path.join(dir, 'compiler.json');
  const layerFile = path.join(dir, 'layer.json');
  fs.rmSync(compilerFile, { force: true });
  fs.rmSync(layerFile, { force: true });
  wineRun([exe, compilerFile]);
  wineRun([node, path.join(root, 'test', 'layout', 'platform-report.js'), layerFile],
    { BYTEWELL_BINARY: dll });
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
  console.log(`windows-wine: layouts of ${names} corpus declarations ` +
    `${found.length ? 'DIFFER from' : 'match'} mingw-w64 gcc`);
  return found;
}

module.exports = { run };

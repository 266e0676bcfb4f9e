'use strict';
// The hand-written declarations of bytewell/layout: the usage files
// type-check under strict settings (their ts-expect-error lines failing, as
// they must), and both entries declare what they export.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const ts = require('typescript');
const layout = require('../../lib/layout/index.js');

const root = path.join(__dirname, '..', '..');
const project = path.join(__dirname, '..', 'types', 'layout');

test('the layout usage files type-check with tsc', () => {
  const tsc = require.resolve('typescript/bin/tsc');
  const result = spawnSync(process.execPath, [tsc, '-p', project, '--pretty', 'false'], {
    encoding: 'utf8',
  });
  assert.strictEqual(result.status, 0, `tsc failed:\n${result.stdout}${result.stderr}`);
});

test('both declaration files name every export of their entry', async () => {
  const config = ts.getParsedCommandLineOfConfigFile(
    path.join(project, 'tsconfig.json'),
    {},
    { ...ts.sys, onUnRecoverableConfigFileDiagnostic() {} },
  );
  const program = ts.createProgram(config.fileNames, config.options);
  const checker = program.getTypeChecker();
  const sourceOf = (file) => {
    const source = program.getSourceFile(path.join(root, 'lib', 'layout', file));
    assert.ok(source, `${file} is part of the program`);
    return source;
  };
  const exportsOf = (file) => checker.getExportsOfModule(checker.getSymbolAtLocation(sourceOf(file)));
  const values = (symbols) =>
    symbols
      .filter((s) => (s.flags & ts.SymbolFlags.Alias ? checker.getAliasedSymbol(s) : s).flags & ts.SymbolFlags.Value)
      .map((s) => s.name)
      .filter((name) => name !== 'default')
      .sort();
  const cjs = sourceOf('index.d.ts');
  const exported = checker.resolveExternalModuleSymbol(checker.getSymbolAtLocation(cjs));
  const declared = checker.getPropertiesOfType(checker.getTypeOfSymbolAtLocation(exported, cjs));
  assert.deepStrictEqual(declared.map((s) => s.name).sort(), Object.keys(layout).sort());
  const esm = values(exportsOf('index.d.mts'));
  const loaded = Object.keys(await import('../../lib/layout/index.mjs')).filter((name) => name !== 'default');
  assert.deepStrictEqual(esm, loaded.sort());
});

test('package.json ships the layer under bytewell/layout', () => {
  const pkg = require('../../package.json');
  assert.deepStrictEqual(pkg.exports['./layout'], {
    import: { types: './lib/layout/index.d.mts', default: './lib/layout/index.mjs' },
    require: { types: './lib/layout/index.d.ts', default: './lib/layout/index.js' },
  });
  assert.ok(pkg.files.includes('lib/'));
});

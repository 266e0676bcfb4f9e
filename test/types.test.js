'use strict';
// The hand-written declarations: the usage files type-check under strict
// settings (with their ts-expect-error lines failing, as they must), and the
// declared module object matches the loaded one key for key.
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const { spawnSync } = require('child_process');
const ts = require('typescript');
const bytewell = require('..');

const root = path.join(__dirname, '..');
const project = path.join(__dirname, 'types');

test('the usage files type-check with tsc', () => {
  const tsc = require.resolve('typescript/bin/tsc');
  const result = spawnSync(process.execPath, [tsc, '-p', project, '--pretty', 'false'], {
    encoding: 'utf8',
  });
  assert.strictEqual(result.status, 0, `tsc failed:\n${result.stdout}${result.stderr}`);
});

let program;
function declaredModules() {
  if (!program) {
    const config = ts.getParsedCommandLineOfConfigFile(
      path.join(project, 'tsconfig.json'), {}, { ...ts.sys, onUnRecoverableConfigFileDiagnostic() {} });
    program = ts.createProgram(config.fileNames, config.options);
  }
  const checker = program.getTypeChecker();
  const sourceOf = (file) => {
    const source = program.getSourceFile(path.join(root, file));
    assert.ok(source, `${file} is part of the program`);
    return source;
  };
  return { checker, cjs: sourceOf('index.d.ts'), esm: sourceOf('index.d.mts') };
}

// The values of the namespace behind `export =`, in declaration order, with
// their JSDoc text.
function declaredValues(source) {
  const namespace = source.statements.find(
    (s) => ts.isModuleDeclaration(s) && s.name.text === 'bytewell');
  const values = [];
  for (const statement of namespace.body.statements) {
    const doc = (statement.jsDoc || []).map((d) => ts.getTextOfJSDocComment(d.comment) || '').join('');
    if (ts.isFunctionDeclaration(statement)) {
      values.push({ name: statement.name.text, doc, node: statement });
    } else if (ts.isVariableStatement(statement)) {
      for (const decl of statement.declarationList.declarations) {
        values.push({ name: decl.name.text, doc, node: decl });
      }
    }
  }
  return values;
}

function keysOfDeclared(checker, source, name) {
  const { node } = declaredValues(source).find((v) => v.name === name);
  return checker.getPropertiesOfType(checker.getTypeAtLocation(node)).map((p) => p.name);
}

test('index.d.ts declares every export of the module object, in its order', () => {
  const { cjs } = declaredModules();
  const values = declaredValues(cjs);
  assert.deepStrictEqual(values.map((v) => v.name), Object.keys(bytewell));
  for (const { name, doc } of values) assert.ok(doc.length > 0, `${name} has a doc comment`);
});

test('the declared sizeof and alignof keys are the loaded ones, in order', () => {
  const { checker, cjs } = declaredModules();
  assert.deepStrictEqual(keysOfDeclared(checker, cjs, 'sizeof'), Object.keys(bytewell.sizeof));
  assert.deepStrictEqual(keysOfDeclared(checker, cjs, 'alignof'), Object.keys(bytewell.alignof));
});

test('index.d.mts names every export of index.mjs', async () => {
  const { checker, esm } = declaredModules();
  const declared = checker.getExportsOfModule(checker.getSymbolAtLocation(esm))
    .filter((s) => checker.getAliasedSymbol(s).flags & ts.SymbolFlags.Value)
    .map((s) => s.name)
    .sort();
  const loaded = Object.keys(await import('../index.mjs')).sort();
  assert.deepStrictEqual(declared, loaded);
});

test('package.json points both conditions at their declarations', () => {
  const pkg = require('../package.json');
  assert.strictEqual(pkg.types, 'index.d.ts');
  const entry = pkg.exports['.'];
  assert.deepStrictEqual(entry.require, { types: './index.d.ts', default: './index.js' });
  assert.deepStrictEqual(entry.import, { types: './index.d.mts', default: './index.mjs' });
  for (const file of ['index.d.ts', 'index.d.mts']) {
    assert.ok(pkg.files.includes(file), `${file} is shipped`);
  }
});

'use strict';
// The hand-written declarations: the usage files type-check under strict
// settings (with their ts-expect-error lines failing, as they must), and the
// declared module object matches the loaded one key for key.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const ts = require('typescript');
const bytewell = require('../..');

const root = path.join(__dirname, '..', '..');
const project = path.join(__dirname, '..', 'types');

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
      path.join(project, 'tsconfig.json'),
      {},
      { ...ts.sys, onUnRecoverableConfigFileDiagnostic() {} },
    );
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
  const namespace = source.statements.find((s) => ts.isModuleDeclaration(s) && s.name.text === 'bytewell');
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
  assert.deepStrictEqual(
    values.map((v) => v.name),
    Object.keys(bytewell),
  );
  for (const { name, doc } of values) assert.ok(doc.length > 0, `${name} has a doc comment`);
});

test('the declared sizeof and alignof keys are the loaded ones, in order', () => {
  const { checker, cjs } = declaredModules();
  assert.deepStrictEqual(keysOfDeclared(checker, cjs, 'sizeof'), Object.keys(bytewell.sizeof));
  assert.deepStrictEqual(keysOfDeclared(checker, cjs, 'alignof'), Object.keys(bytewell.alignof));
});

test('index.d.mts names every export of index.mjs', async () => {
  const { checker, esm } = declaredModules();
  const declared = checker
    .getExportsOfModule(checker.getSymbolAtLocation(esm))
    .filter((s) => checker.getAliasedSymbol(s).flags & ts.SymbolFlags.Value)
    .map((s) => s.name)
    .sort();
  const loaded = Object.keys(await import('../../index.mjs')).sort();
  assert.deepStrictEqual(declared, loaded);
});

test('package.json points both conditions at their declarations', () => {
  const pkg = require('../../package.json');
  assert.strictEqual(pkg.types, 'index.d.ts');
  const entry = pkg.exports['.'];
  assert.deepStrictEqual(entry.require, { types: './index.d.ts', default: './index.js' });
  assert.deepStrictEqual(entry.import, { types: './index.d.mts', default: './index.mjs' });
  for (const file of ['index.d.ts', 'index.d.mts']) {
    assert.ok(pkg.files.includes(file), `${file} is shipped`);
  }
});

// Values tried where the functions take a Buffer. Each is accepted by the
// declarations exactly when the loaded add-on accepts it at run time.
const VIEW_CANDIDATES = [
  'Buffer.alloc(8)',
  ...[
    'Int8Array',
    'Uint8Array',
    'Uint8ClampedArray',
    'Int16Array',
    'Uint16Array',
    'Int32Array',
    'Uint32Array',
    'Float32Array',
    'Float64Array',
    'BigInt64Array',
    'BigUint64Array',
    ...(typeof Float16Array === 'function' ? ['Float16Array'] : []),
  ].map((name) => `new ${name}(new ArrayBuffer(16), 8)`),
  'new Uint8Array(new SharedArrayBuffer(8))',
  'new DataView(new ArrayBuffer(16), 8)',
  'new DataView(new SharedArrayBuffer(8))',
  'new ArrayBuffer(8)',
  'new SharedArrayBuffer(8)',
  '[1, 2]',
  "'text'",
  '42',
  'null',
  'undefined',
  '{}',
  '{ buffer: new ArrayBuffer(8), byteOffset: 0, byteLength: 8 }',
];
const VIEW_USES = [
  ['argument 0', (value) => `bytewell.address(${value})`],
  ['the value of _writePointer', (value) => `bytewell._writePointer(slot, 0, ${value})`],
];

function declaredAcceptance() {
  const config = ts.getParsedCommandLineOfConfigFile(
    path.join(project, 'tsconfig.json'),
    {},
    { ...ts.sys, onUnRecoverableConfigFileDiagnostic() {} },
  );
  const file = path.join(project, 'view-candidates.ts');
  const calls = VIEW_USES.flatMap(([, call]) => VIEW_CANDIDATES.map(call));
  const text = [
    "import bytewell = require('bytewell');",
    'const slot = Buffer.alloc(8);',
    ...calls.map((call) => `${call};`),
  ].join('\n');
  const host = ts.createCompilerHost(config.options);
  const { getSourceFile, fileExists, readFile } = host;
  host.getSourceFile = (name, ...rest) =>
    name === file
      ? ts.createSourceFile(name, text, ts.ScriptTarget.ES2022, true)
      : getSourceFile.call(host, name, ...rest);
  host.fileExists = (name) => name === file || fileExists.call(host, name);
  host.readFile = (name) => (name === file ? text : readFile.call(host, name));
  const candidates = ts.createProgram([file], config.options, host);
  const source = candidates.getSourceFile(file);
  const refused = new Set(
    ts.getPreEmitDiagnostics(candidates, source).map((d) => source.getLineAndCharacterOfPosition(d.start).line - 2),
  );
  assert.ok(!refused.has(-1) && !refused.has(-2), 'the header lines compile');
  return calls.map((call, index) => ({ call, declared: !refused.has(index) }));
}

test('the declarations accept as a Buffer exactly what this Node accepts', () => {
  const bytewell = require('../..');
  const slot = Buffer.alloc(8);
  const accepted = (call) => {
    try {
      new Function('bytewell', 'slot', call)(bytewell, slot);
      return true;
    } catch {
      return false;
    }
  };
  const mismatches = declaredAcceptance()
    .map(({ call, declared }) => ({ call, declared, atRunTime: accepted(call) }))
    .filter(({ declared, atRunTime }) => declared !== atRunTime);
  assert.deepStrictEqual(mismatches, [], `${process.version}: types and run time disagree`);
});

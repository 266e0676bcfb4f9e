'use strict';
// Field paths and read options in the declarations of bytewell/layout
// agree with run time: each call of a table is accepted by tsc (strict)
// exactly when the loaded layer takes it, and each read with options gives
// a value of the declared type for every field.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const ts = require('typescript');
const layout = require('../../lib/layout/index.js');

const project = path.join(__dirname, '..', 'types', 'layout');

// Valid JavaScript and TypeScript both: the types, a memory and a view.
const PRELUDE = `
const point = layout.struct({ x: 'int32_t', y: 'double' });
const color = layout.enumType({ RED: 0, GREEN: 1 });
const record = layout.struct({
  id: 'uint64_t', count: 'uint64_t', size: 'long', small: 'int', flags: layout.bits('unsigned int', 3), color, at: point,
  corners: layout.array(point, 4), stamps: 'int64_t[2]', label: 'char[8]', name: 'char*',
  next: layout.pointer(point), opaque: 'void*', both: layout.union({ a: 'int', b: point }),
});
const memory = layout.alloc(record, { id: 5n, count: 2n ** 60n, size: 7, color: 1, label: 'hi', stamps: [3, 4] });
const small = layout.alloc(record, { id: 5n, color: 7 });
const v = layout.view(record, memory);
const shared = layout.atomics(layout.view(record, new SharedArrayBuffer(record.size)));
`;
const PATHS = [
  'id',
  'at',
  'at.y',
  'at.z',
  'corners',
  'corners[2]',
  'corners[3].x',
  'corners.x',
  'corners[1].q',
  'stamps[1]',
  'label',
  'label[3]',
  'name',
  'next',
  'next.x',
  'opaque.x',
  'small.x',
  'both.b.y',
  'both.c',
  'nothing',
];
const CALLS = PATHS.flatMap((p) => [
  `record.offsetof('${p}')`,
  `layout.addressOf(v, '${p}')`,
  `layout.bufferOf(v, '${p}')`,
  `layout.bufferOf(v.at, '${p.replace(/^at\./, '')}')`,
  `shared.load('${p}')`,
]);

function declared(lines) {
  const config = ts.getParsedCommandLineOfConfigFile(
    path.join(project, 'tsconfig.json'),
    {},
    { ...ts.sys, onUnRecoverableConfigFileDiagnostic() {} },
  );
  const file = path.join(project, 'declared-paths.ts');
  const head = ["import layout = require('bytewell/layout');", ...PRELUDE.trim().split('\n')];
  const text = [...head, ...lines.map((line) => `${line};`), 'export {};'].join('\n');
  const host = ts.createCompilerHost(config.options);
  const { getSourceFile, fileExists, readFile } = host;
  host.getSourceFile = (name, ...rest) =>
    name === file
      ? ts.createSourceFile(name, text, ts.ScriptTarget.ES2022, true)
      : getSourceFile.call(host, name, ...rest);
  host.fileExists = (name) => name === file || fileExists.call(host, name);
  host.readFile = (name) => (name === file ? text : readFile.call(host, name));
  const program = ts.createProgram([file], { ...config.options, noUnusedLocals: false }, host);
  const source = program.getSourceFile(file);
  const refused = new Map();
  for (const d of ts.getPreEmitDiagnostics(program, source)) {
    const line = source.getLineAndCharacterOfPosition(d.start).line - head.length;
    refused.set(line, ts.flattenDiagnosticMessageText(d.messageText, '\n'));
  }
  for (const line of refused.keys()) assert.ok(line >= 0, `the prelude compiles: ${refused.get(line)}`);
  return lines.map((line, i) => ({ line, declared: !refused.has(i), why: refused.get(i) }));
}

test('the declared field paths are exactly those the layer takes', () => {
  const run = new Function(
    'layout',
    `${PRELUDE}\nreturn (call) => { try { eval(call); return true; } catch { return false; } };`,
  );
  const takes = run(layout);
  const mismatches = declared(CALLS)
    .map((entry) => ({ ...entry, atRunTime: takes(entry.line) }))
    .filter(({ declared, atRunTime }) => declared !== atRunTime);
  // A double is a number as an int is: its view's type cannot tell Atomics
  // that it is no integer.
  const doubles = ["shared.load('at.y')", "shared.load('both.b.y')"];
  assert.deepStrictEqual(
    mismatches.map(({ line, declared, atRunTime }) => ({ line, declared, atRunTime })),
    doubles.map((line) => ({ line, declared: true, atRunTime: false })),
  );
});

// Each field under each set of options: a value of the kind run time gives
// (its typeof, or null) is one of the declared type (the usage files show
// the declared types are no wider than they must be).
const OPTIONS = [
  'memory, 0, {}',
  "memory, 0, { int64: 'bigint' }",
  "small, 0, { int64: 'number' }",
  "memory, 0, { int64: 'string' }",
  "memory, 0, { int64: 'auto' }",
  "small, 0, { int64: 'auto' }",
  "memory, 0, { enums: 'names' }",
  "small, 0, { enums: 'names' }",
  "memory, 0, { enums: 'numbers', int64: 'auto' }",
];
const FIELDS = [
  'id',
  'count',
  'size',
  'small',
  'flags',
  'color',
  'at.y',
  'stamps[0]',
  'label',
  'name',
  'next',
  'both.a',
];

test('read with options gives what its declared type says', () => {
  const run = new Function('layout', `${PRELUDE}\nreturn (expression) => eval(expression);`);
  const evaluate = run(layout);
  const cases = OPTIONS.flatMap((options) =>
    FIELDS.map((field) => {
      const expression = `layout.read(record, ${options}).${field}`;
      const value = evaluate(expression);
      return { expression, kind: value === null ? 'null' : typeof value };
    }),
  );
  const lines = cases.map(
    ({ expression, kind }) =>
      `{ const declared = ${expression}; const ran: ${kind} = null!; const fits: typeof declared = ran; }`,
  );
  const problems = declared(lines)
    .map((entry, i) => ({ ...cases[i], ...entry }))
    .filter((entry) => !entry.declared)
    .map(({ expression, kind, why }) => `${expression} is a ${kind}: ${why}`);
  assert.deepStrictEqual(problems, []);
  // The table reaches every kind the options make.
  assert.deepStrictEqual([...new Set(cases.map((c) => c.kind))].sort(), ['bigint', 'null', 'number', 'string']);
});

'use strict';
// The ABI records of the layout model, and the `target` that everything
// that lays out takes. The layouts themselves are held against clang and
// the compiled programs in targets.test.js.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const bytewell = require('../../index.js');
const layout = require('../../lib/layout');
const { runNode, assertCleanExit, root } = require('../support/child.js');
const { RECORDS, TARGETS, hostName } = require('../../lib/layout/model/abi.js');

const clang = spawnSync('clang', ['--version']).status === 0;

test("the host's own record holds what the module object's tables hold", {
  skip: !hostName() && 'no record for this host',
}, () => {
  // The record serves where the add-on cannot load: it must be the tables.
  const record = RECORDS[hostName()];
  assert.deepStrictEqual({ ...record.sizeof }, { ...bytewell.sizeof });
  assert.deepStrictEqual({ ...record.alignof }, { ...bytewell.alignof });
  assert.strictEqual(layout.typeOf('char').signed, record.charSigned);
  assert.strictEqual(layout.typeOf('int').abi.name, record.name);
});

test('a target names the sizes of the C types and the typedefs of its platform', () => {
  const cases = [
    // target, type name, size, align, signed
    ['wasm32', 'long', 4, 4, true],
    ['wasm32', 'void*', 4, 4, undefined],
    ['wasm32', 'size_t', 4, 4, false],
    ['wasm32', 'time_t', 8, 8, true],
    ['win32-x64', 'long', 4, 4, true],
    ['win32-x64', 'unsigned long', 4, 4, false],
    ['win32-x64', 'wchar_t', 2, 2, false],
    ['win32-x64', 'DWORD', 4, 4, false],
    ['win32-x64', 'HANDLE', 8, 8, undefined],
    ['win32-x64', 'size_t', 8, 8, false],
    ['linux-arm64', 'char', 1, 1, false],
    ['linux-arm64', 'wchar_t', 4, 4, false],
    ['linux-arm64', 'nlink_t', 4, 4, false],
    ['linux-x64', 'nlink_t', 8, 8, false],
    ['darwin-arm64', 'char', 1, 1, true],
    ['darwin-x64', 'off_t', 8, 8, true],
    ['darwin-x64', 'mode_t', 2, 2, false],
  ];
  for (const [target, name, size, align, signed] of cases) {
    const type = layout.typeOf(name, { target });
    assert.deepStrictEqual([type.size, type.align, type.signed], [size, align, signed], `${target} ${name}`);
    assert.strictEqual(type.abi.name, target, `${target} ${name}`);
  }
});

test('every constructor and cdef take a target, and a context made for one', () => {
  const text = 'struct s { char c; long l; void *p; wchar_t w; };';
  const wasm = layout.createLayout({ target: 'wasm32' });
  const byCdef = layout.cdef(text, { target: 'wasm32' })['struct s'];
  const byContext = wasm.cdef(text)['struct s'];
  const byStruct = layout.struct({ c: 'char', l: 'long', p: 'void*', w: 'wchar_t' }, { target: 'wasm32' });
  const byStrings = wasm.struct({ c: 'char', l: 'long', p: 'void*', w: 'wchar_t' });
  for (const type of [byCdef, byContext, byStruct, byStrings]) {
    assert.deepStrictEqual([type.size, type.align, type.offsetof('p'), type.offsetof('w')], [16, 4, 8, 12]);
  }
  assert.strictEqual(byCdef, byContext); // one cache per ABI
  // A context's call may still name another target.
  assert.strictEqual(wasm.struct({ l: 'long' }, { target: 'win32-x64' }).abi.name, 'win32-x64');
  assert.strictEqual(wasm.pointer('int').size, 4);
  assert.strictEqual(wasm.array('long', 3).size, 12);
  assert.strictEqual(wasm.enumType({ A: 1 }).abi.name, 'wasm32');
  // The host's own name is the host: the same types as no target at all.
  assert.strictEqual(layout.cdef(text, { target: hostName() }), layout.cdef(text));
});

test('a type of another ABI in an aggregate: its primitives are taken by name, an aggregate is refused', () => {
  const hostInt = layout.typeOf('long');
  const made = layout.struct(
    { a: hostInt, b: layout.array('long', 2), c: layout.bits('long', 3) },
    { target: 'wasm32' },
  );
  assert.deepStrictEqual([made.size, made.offsetof('b')], [16, 4]);
  assert.strictEqual(made.fields[0].type, layout.typeOf('long', { target: 'wasm32' }));
  const hostStruct = layout.struct({ x: 'long' }, { name: 'h' });
  assert.throws(() => layout.struct({ h: hostStruct }, { target: 'wasm32' }), {
    name: 'TypeError',
    message: `struct <anonymous>.h: struct h is laid out for ${hostName()}, not wasm32`,
  });
});

test('an unknown target is refused by name', () => {
  for (const call of [
    () => layout.cdef('int x;', { target: 'linux-ia64' }),
    () => layout.struct({ a: 'int' }, { target: 'wasm64' }),
    () => layout.createLayout({ target: 'pdp11' }),
    () => layout.typeOf('int', { target: 42 }),
  ]) {
    assert.throws(
      call,
      (error) =>
        error instanceof TypeError &&
        /^(cdef|struct|createLayout|typeOf): target must be one of 'linux-x64', /.test(error.message) &&
        TARGETS.every((name) => error.message.includes(`'${name}'`)),
    );
  }
});

test('include() preprocesses for the target with clang told it', {
  skip: !clang && 'no clang here (.ci/run installs it)',
}, () => {
  const wasm = layout.include('<stddef.h>', { target: 'wasm32' });
  assert.deepStrictEqual([wasm.size_t.size, wasm.wchar_t.size, wasm.ptrdiff_t.size], [4, 4, 4]);
  const windows = layout.include('<stddef.h>', { target: 'win32-x64' });
  assert.deepStrictEqual([windows.size_t.size, windows.wchar_t.size], [8, 2]);
});

test('cdef, bytewell-cdef and views of JavaScript memory work where the add-on cannot load', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-no-addon-'));
  try {
    fs.writeFileSync(path.join(dir, 'rec.h'), 'struct rec { long id; double score; char name[8]; };\n');
    const result = await runNode({
      env: { BYTEWELL_BINARY: path.join(dir, 'missing.node') },
      source: `
        const assert = require('node:assert');
        const { spawnSync } = require('node:child_process');
        const path = require('node:path');
        const root = process.env.BYTEWELL_ROOT;
        assert.throws(() => require(root), /missing\\.node/);
        const layout = require(path.join(root, 'lib', 'layout'));
        const rec = layout.cdef('struct rec { long id; double score; char name[8]; };')['struct rec'];
        const memory = layout.alloc(rec, { id: 7, score: 2.5, name: 'ada' });
        assert.deepStrictEqual(layout.read(rec, memory), { id: 7n, score: 2.5, name: 'ada' });
        assert.strictEqual(layout.view(rec, memory).score, 2.5);
        assert.throws(() => layout.view(rec, 0x1000n), /missing\\.node/);
        const cli = spawnSync(process.execPath, [path.join(root, 'bin', 'bytewell-cdef.js'), '--target', 'wasm32',
          ${JSON.stringify(path.join(dir, 'rec.h'))}, '-o', ${JSON.stringify(path.join(dir, 'rec.js'))}], { encoding: 'utf8' });
        assert.strictEqual(cli.status, 0, cli.stderr);
        console.log('ok');
      `,
    });
    assertCleanExit(result, 'child');
    assert.strictEqual(result.stdout.trim(), 'ok');
    const generated = fs.readFileSync(path.join(dir, 'rec.js'), 'utf8');
    assert.match(generated, /createLayout\(\{ target: "wasm32" \}\)/);
    // The generated module, loaded against this package, lays the struct out for wasm32.
    const loaded = await runNode({
      cwd: dir,
      source: `
        const Module = require('node:module');
        const resolve = Module._resolveFilename;
        Module._resolveFilename = function (request, ...rest) {
          if (request === 'bytewell/layout') return require.resolve(${JSON.stringify(path.join(root, 'lib', 'layout'))});
          return resolve.call(this, request, ...rest);
        };
        const types = require(${JSON.stringify(path.join(dir, 'rec.js'))});
        const rec = types['struct rec'];
        console.log(JSON.stringify([rec.size, rec.align, rec.offsetof('score'), rec.abi.name]));
      `,
    });
    assertCleanExit(loaded, 'generated module');
    assert.deepStrictEqual(JSON.parse(loaded.stdout), [24, 8, 8, 'wasm32']);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

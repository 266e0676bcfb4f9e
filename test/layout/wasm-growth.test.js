'use strict';
// Views over a WebAssembly.Memory across grow(), with nothing touched
// between the growth and the operation: struct views, array views,
// element views, flexible arrays, typed arrays, read, write, view, dump
// and toJSON each see the memory as it is after the growth. Each
// operation's result is held to the same operation on views made after
// the growth, and the bytes to what the module's own code reads and
// writes (a module clang builds for wasm32), or to a DataView over the
// new buffer (a plain Memory, shared or not, with the host's layouts).
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const util = require('node:util');
const { spawnSync } = require('node:child_process');
const layout = require('../../lib/layout/index.js');
const checkedLayout = require('../../lib/checked/layout/index.js');

const DECLARATIONS = `
struct rec { int id; unsigned flags : 3; char name[8]; long long big; struct rec *next; };
struct table { int count; struct rec first; struct rec rest[]; };
`;

const SOURCE = `
${DECLARATIONS}
static struct rec recs[3] = {
  { 1, 5, "one", 0x1122334455667788LL, &recs[1] },
  { 2, 6, "two", -2, &recs[2] },
  { 3, 7, "three", 3, 0 },
};
struct rec *recs_at(void) { return recs; }
long long big_of(int i) { return recs[i].big; }
int id_sum(const struct rec *r) { int s = 0; for (; r; r = r->next) s += r->id; return s; }
/* The memory grows by a page from the module's own code. */
unsigned long grow_page(void) { return __builtin_wasm_memory_grow(0, 1); }
`;

const toolEnv = { ...process.env };
delete toolEnv.LD_PRELOAD;
const has = (command) => {
  const result = spawnSync(command, ['--version'], { env: toolEnv, stdio: 'ignore' });
  return !result.error && result.status === 0;
};
const missing = !has('clang')
  ? 'clang is not installed (Debian: clang)'
  : !has('wasm-ld')
    ? 'no wasm-ld here for clang to link WebAssembly with (Debian: lld)'
    : false;

let moduleBytes = null;
function wasmModule() {
  if (moduleBytes === null) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-growth-'));
    try {
      const file = path.join(dir, 'growth.wasm');
      const result = spawnSync(
        'clang',
        ['--target=wasm32', '-nostdlib', '-Wl,--no-entry', '-Wl,--export-all', '-O1', '-o', file, '-x', 'c', '-'],
        { input: SOURCE, env: toolEnv, encoding: 'utf8' },
      );
      assert.strictEqual(result.status, 0, `clang: ${result.stderr}`);
      moduleBytes = fs.readFileSync(file);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }
  return new WebAssembly.Instance(new WebAssembly.Module(moduleBytes)).exports;
}

// The dump without its title line, which names the address of the bytes
// (a host layout's) that a growth may move.
const body = (text) => text.split('\n').slice(1).join('\n');

// Operations after a growth, each on views made before it: op(api, s)
// where s holds the types and the views (rec: a struct view, list: an
// array view of 3, element: list[1], table: a struct with a flexible
// array whose first record is rec, flexible: a flexible array view, at:
// the struct's offset, oldEnd: the memory's size before the growth).
const operations = {
  'read(struct view)': (api, s) => api.read(s.Rec, s.rec),
  'read(element view)': (api, s) => api.read(s.Rec, s.element),
  'read(array view)': (api, s) => api.read(s.List, s.list),
  'view(type, view)': (api, s) => api.read(s.Rec, api.view(s.Rec, s.rec)),
  'view(type, view, offset) past the old end': (api, s) => api.view(s.Rec, s.rec, s.oldEnd - s.at).id,
  'dump(struct view)': (api, s) => body(api.dump(s.Rec, s.rec)),
  'dump(element view)': (api, s) => body(api.dump(s.Rec, s.element)),
  'dump(array view)': (api, s) => body(api.dump(s.List, s.list)),
  'toJSON(struct view)': (_api, s) => JSON.stringify(s.rec),
  'toJSON(array view)': (_api, s) => JSON.stringify(s.list),
  'toJSON(element view)': (_api, s) => JSON.stringify(s.element),
  inspect: (_api, s) => util.inspect(s.rec),
  'a field': (_api, s) => s.rec.big,
  'a bitfield': (_api, s) => s.rec.flags,
  'a char[n] field': (_api, s) => s.rec.name,
  'an element': (_api, s) => s.list[2].id,
  'a pointer field': (_api, s) => {
    const next = s.rec.next;
    return next === null ? null : next.next.name;
  },
  'a cursor': (_api, s) => s.list.cursor().seek(2).name,
  iteration: (_api, s) => [...s.list].map((r) => r.id),
  'a flexible array member': (_api, s) => s.table.rest.length,
  'a flexible array view': (_api, s) => s.flexible.length,
  'write(struct view)': (api, s) => {
    api.write(s.Rec, s.rec, 0, { id: 40, name: 'forty' });
    return api.read(s.Rec, s.memory, s.at);
  },
  'write(element view)': (api, s) => {
    api.write(s.Rec, s.element, 0, { big: -7n });
    return api.read(s.Rec, s.memory, s.at + s.Rec.size);
  },
  'a setter': (api, s) => {
    s.rec.flags = 2;
    s.list[2].big = 9n;
    return [api.read(s.Rec, s.memory, s.at).flags, api.read(s.Rec, s.memory, s.at + 2 * s.Rec.size).big];
  },
};

// Views over `memory` at `at`, where 3 records lie.
function viewsOf(api, types, memory, at) {
  const { 'struct rec': Rec, 'struct table': Table } = types;
  const List = api.array(Rec, 3);
  const list = api.view(List, memory, at);
  return {
    Rec,
    List,
    memory,
    at,
    rec: api.view(Rec, memory, at),
    list,
    element: list[1],
    table: api.view(Table, memory, at - Table.offsetof('first')),
    flexible: api.view(api.array(Rec, 0), memory, at),
  };
}

// Runs every operation on views made before `grow()` and on views made
// after it, and holds their results equal; `check(s)` then holds the
// bytes to an oracle.
function acrossGrowth(api, setup) {
  for (const [name, operation] of Object.entries(operations)) {
    const { types, memory, at, grow, check } = setup();
    const before = viewsOf(api, types, memory, at);
    const oldEnd = memory.buffer.byteLength;
    grow();
    assert.ok(memory.buffer.byteLength > oldEnd, 'the memory grew');
    before.oldEnd = oldEnd;
    let got;
    assert.doesNotThrow(() => {
      got = operation(api, before);
    }, name);
    const { types: again, memory: fresh, at: freshAt, grow: growAgain } = setup();
    growAgain();
    const after = viewsOf(api, again, fresh, freshAt);
    after.oldEnd = oldEnd;
    assert.deepStrictEqual(got, operation(api, after), name);
    check(before, name);
  }
}

test('every operation on views over a module memory follows the module growing it', { skip: missing }, () => {
  for (const api of [layout, checkedLayout]) {
    const types = api.cdef(DECLARATIONS, { target: 'wasm32' });
    acrossGrowth(api, () => {
      const c = wasmModule();
      return {
        types,
        memory: c.memory,
        at: c.recs_at(),
        grow: () => assert.notStrictEqual(c.grow_page(), -1),
        check(s, name) {
          // What the module reads is what the views wrote, and the other
          // way round.
          const ids = [...s.list].map((r) => r.id);
          assert.strictEqual(c.id_sum(s.at), ids[0] + ids[1] + ids[2], name);
          assert.strictEqual(BigInt(c.big_of(1)), s.element.big, name);
          assert.strictEqual(s.rec.next.next.id, 3, name);
        },
      };
    });
  }
});

test('the same over a plain Memory, shared or not, with the host layout', () => {
  const host = layout.cdef(DECLARATIONS);
  const { 'struct rec': Rec } = host;
  for (const shared of [false, true]) {
    acrossGrowth(layout, () => {
      const memory = new WebAssembly.Memory({ initial: 1, maximum: 4, shared });
      const at = 1024;
      const list = layout.view(layout.array(Rec, 3), memory, at);
      for (let i = 0; i < 3; i++)
        Object.assign(list[i], { id: i + 1, flags: i + 5, name: `r${i}`, big: -1n - BigInt(i) });
      return {
        types: host,
        memory,
        at,
        grow: () => memory.grow(1),
        check(s, name) {
          const bytes = new DataView(memory.buffer);
          assert.strictEqual(bytes.getInt32(at + Rec.size, true), s.element.id, name);
          assert.strictEqual(bytes.getBigInt64(at + 2 * Rec.size + Rec.offsetof('big'), true), s.list[2].big, name);
          assert.strictEqual(s.table.rest.length, Math.floor((memory.buffer.byteLength - at - Rec.size) / Rec.size));
        },
      };
    });
  }
});

'use strict';
// Two edges of addresses. null is the null address wherever 0n is (koffi
// gives null for NULL): view, read, dump, fromAddress, terminated and
// write treat it alike, and a C list that koffi hands over is walked with
// the plain loop. A pointer slot's 64 bits are shown exactly by dump, next
// to its bytes; one past 2^53, which no address is, is shown as such and
// refused when followed (in a child: followed, it would crash).
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const bytewell = require('../..');
const layout = require('../../lib/layout/index.js');
const checkedLayout = require('../../lib/checked/layout/index.js');
const { runNode, assertCleanExit } = require('../support/child');

let koffi = null;
try {
  koffi = require('koffi');
} catch {
  koffi = null;
}

// What an operation gives: its value, or its error's class and message.
function outcome(fn) {
  try {
    return { value: fn() };
  } catch (error) {
    return { error: error.constructor.name, message: error.message };
  }
}

test('null is the null address for view, read, dump, fromAddress, terminated and write, as 0n is', () => {
  for (const api of [layout, checkedLayout]) {
    const node = api.struct({ value: 'int', next: 'void*' }, { name: 'node' });
    const operations = [
      (where) => api.view(node, where),
      (where) => api.view('int', where),
      (where) => api.view(api.array(node, 2), where, 16),
      (where) => api.read(node, where),
      (where) => api.read('int64_t', where, 0, { int64: 'bigint' }),
      (where) => api.dump(node, where),
      (where) => api.terminated('char*', where),
      (where) => api.write(node, where, 0, { value: 1 }),
      (where) => api.fromAddress(where),
      (where) => api.fromAddress(where, 0),
      (where) => api.fromAddress(where, 4),
    ];
    for (const operation of operations) {
      const got = outcome(() => operation(null));
      assert.deepStrictEqual(
        got,
        outcome(() => operation(0n)),
        String(operation),
      );
      assert.deepStrictEqual(
        got,
        outcome(() => operation(0)),
        String(operation),
      );
    }
    assert.strictEqual(api.view(node, null), null);
    assert.strictEqual(api.read(node, null), null);
    assert.strictEqual(api.fromAddress(null), bytewell.NULL);
    assert.throws(() => api.dump(node, null), {
      name: 'TypeError',
      message: 'dump struct node: cannot dump the null address',
    });
    // What is no address at all stays a TypeError.
    assert.throws(() => api.view(node, undefined), { name: 'TypeError', message: /expected a Buffer/ });
    assert.throws(() => api.fromAddress(undefined), { name: 'TypeError' });
  }
});

// A C list built by a shared library that gcc compiles, handed over by
// koffi: NULL comes as null, an address as a BigInt.
const LIBRARY = `
#include <stdlib.h>
struct item { int value; struct item *next; };
struct item *make_list(int n) {
  struct item *head = NULL;
  for (int i = n; i > 0; i--) {
    struct item *it = malloc(sizeof *it);
    it->value = i * 10;
    it->next = head;
    head = it;
  }
  return head;
}
struct item *find(struct item *list, int value) {
  for (; list; list = list->next) if (list->value == value) return list;
  return NULL;
}
void free_list(struct item *list) {
  while (list) { struct item *next = list->next; free(list); list = next; }
}
`;

const CHILD = `
const assert = require('node:assert');
const koffi = require(require.resolve('koffi', { paths: [process.env.BYTEWELL_ROOT] }));
const lib = koffi.load(process.argv[2]);
const make = lib.func('void *make_list(int n)');
const find = lib.func('void *find(void *list, int value)');
const freeList = lib.func('void free_list(void *list)');
for (const which of ['layout', 'checked/layout']) {
  const { cdef, view, read } = require(process.env.BYTEWELL_ROOT + '/lib/' + which);
  const { 'struct item': item } = cdef('struct item { int value; struct item *next; };');
  const sum = (head) => {
    let s = 0;
    for (let p = view(item, head); p; p = p.next) s += p.value;
    return s;
  };
  const empty = make(0);
  assert.strictEqual(empty, null);
  assert.strictEqual(view(item, empty), null);
  assert.strictEqual(sum(empty), 0);
  const list = make(3);
  assert.strictEqual(typeof list, 'bigint');
  try {
    assert.strictEqual(sum(list), 60);
    assert.strictEqual(find(list, 25), null);
    assert.strictEqual(view(item, find(list, 25)), null);
    assert.strictEqual(read(item, find(list, 25)), null);
    assert.strictEqual(view(item, find(list, 20)).next.value, 30);
  } finally {
    freeList(list);
  }
}
console.log('walked');
`;

function gccBuildsForThisProcess() {
  const machine = spawnSync('gcc', ['-dumpmachine'], { encoding: 'utf8' }).stdout || '';
  return machine.startsWith({ x64: 'x86_64-', arm64: 'aarch64-' }[process.arch] || '-');
}

test('a C list that koffi hands over is walked with for (p = view(T, head); p; p = p.next)', {
  skip: !koffi
    ? 'koffi is not installed'
    : process.platform !== 'linux'
      ? 'gcc builds the library on Linux'
      : !gccBuildsForThisProcess() && "gcc here builds for another architecture than this process's (an emulated run)",
}, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-list-'));
  try {
    const library = path.join(dir, 'liblist.so');
    const built = spawnSync('gcc', ['-shared', '-fPIC', '-O1', '-o', library, '-x', 'c', '-'], {
      input: LIBRARY,
      encoding: 'utf8',
    });
    assert.strictEqual(built.status, 0, `gcc: ${built.stderr}`);
    const result = await runNode({ source: CHILD, args: [library] });
    assertCleanExit(result, 'the list walk');
    assert.strictEqual(result.stdout.trim(), 'walked');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// ------------------------------------------------------------ 64-bit slots

const WIDE_CHILD = `
const assert = require('node:assert');
const bytewell = require(process.env.BYTEWELL_ROOT);
const out = [];
for (const which of ['layout', 'checked/layout']) {
  const { struct, pointer, view, read, dump, alloc } = require(process.env.BYTEWELL_ROOT + '/lib/' + which);
  const s = struct(
    { p: 'void*', text: 'char*', ints: pointer('int'), self: pointer(() => s), size: 'uint64_t', list: 'void*[2]' },
    { name: 's' },
  );
  const memory = alloc(s);
  const values = JSON.parse(process.argv[2]).map(BigInt);
  const kept = Buffer.alloc(16);
  for (const value of values) {
    for (const field of ['p', 'text', 'ints', 'self', 'size', 'list']) memory.writeBigUInt64LE(value, s.offsetof(field));
    memory.writeBigUInt64LE(BigInt(bytewell.address(kept)), s.offsetof('list') + 8);
    const lines = dump(s, memory).split('\\n');
    const v = view(s, memory);
    const refused = {};
    for (const field of ['p', 'text', 'ints', 'self']) {
      try {
        void v[field];
        refused[field] = null;
      } catch (error) {
        refused[field] = error.constructor.name + ': ' + error.message;
      }
    }
    let readRefused = null;
    try {
      read(s, memory);
    } catch (error) {
      readRefused = error.constructor.name + ': ' + error.message;
    }
    out.push({ which, value: '0x' + value.toString(16), lines, refused, readRefused });
  }
}
console.log(JSON.stringify(out));
`;

// The 8 bytes of a dump row as the BigInt they spell (little-endian).
function spelt(bytesColumn) {
  return BigInt(`0x${bytesColumn.trim().split(' ').slice(0, 8).reverse().join('')}`);
}

test('dump shows 64-bit pointer slots exactly; one past 2^53 is no address and is refused when followed', {
  skip: process.arch !== 'x64' && process.arch !== 'arm64' ? 'the slots are 64-bit' : false,
}, async () => {
  // Past 2^53: rounded through a double, each would read as another value.
  const beyond = [0x1122334455667788n, 2n ** 53n + 1n, 0xffffffffffffffffn];
  const result = await runNode({ source: WIDE_CHILD, args: [JSON.stringify(beyond.map(String))] });
  assertCleanExit(result, 'the slots program');
  const rows = JSON.parse(result.stdout);
  assert.strictEqual(rows.length, 2 * beyond.length);
  for (const { which, value, lines, refused, readRefused } of rows) {
    const label = `${which} ${value}`;
    const row = (field) => {
      const line = lines.find((l) => new RegExp(`^\\s*\\d+\\s+\\d+\\s+${field}\\s`).test(l));
      assert.ok(line, `${label}: a row for ${field}`);
      const [offset, size, , ...rest] = line.trim().split(/\s+/);
      return { offset: Number(offset), size: Number(size), rest: rest.join(' ') };
    };
    for (const field of ['p', 'text', 'ints', 'self']) {
      const { rest } = row(field);
      const [bytes, shown] = [rest.slice(0, 23), rest.slice(24)];
      assert.strictEqual(`0x${spelt(bytes).toString(16)}`, value, `${label}: the bytes of ${field}`);
      assert.strictEqual(shown, `${value} (not an address)`, `${label}: ${field}`);
      const op = `view struct s.${field}`;
      assert.strictEqual(refused[field], `RangeError: ${op}: ${value} is not an address (an integer from 0 to 2^53)`);
    }
    assert.strictEqual(row('size').rest.slice(24), `${BigInt(value)}n`, `${label}: uint64_t`);
    const list = row('list').rest;
    assert.match(list, new RegExp(`\\[${value} \\(not an address\\), 0x[0-9a-f]+\\]$`), `${label}: void*[2]`);
    assert.match(readRefused, /^RangeError: read struct s\.\w+: 0x[0-9a-f]+ is not an address/, label);
  }
});

test('dump shows a pointer at a real address exactly, and NULL as NULL', () => {
  const s = layout.struct({ p: 'void*', q: 'void*' }, { name: 'pair' });
  const target = Buffer.alloc(8);
  const memory = layout.alloc(s, { p: target });
  const lines = layout.dump(s, memory).split('\n');
  assert.match(lines[2], new RegExp(`\\sp\\s.*\\s0x${bytewell.address(target).toString(16)}$`));
  assert.match(lines[3], /\sq\s+00 00 00 00 00 00 00 00\s+NULL$/);
  assert.strictEqual(layout.view(s, memory).p !== null, true);
});

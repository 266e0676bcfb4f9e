'use strict';
// Layouts for wasm32 over a WebAssembly module's own memory: a module that
// clang builds keeps a linked list of structs there, cdef(…, { target:
// 'wasm32' }) views walk it through its 32-bit pointer fields (offsets
// into that memory), writes through the views are what the module's code
// then sees, and both survive the memory's growth. The same in checked
// mode, and with a module object whose every function throws, which shows
// that nothing on the way follows a host address. A table of what such a
// pointer field refuses, and why.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const bytewell = require('..');
const layout = require('../lib/layout/index.js');
const checkedLayout = require('../lib/checked/layout/index.js');
const { createLayout } = require('../lib/layout/create.js');

const DECLARATIONS = `
struct node {
  char *name;
  struct node *next;
  long value;
  size_t size;
  void *data;
  int *count;
};
struct other { int x; };
`;

const SOURCE = `
typedef __SIZE_TYPE__ size_t;
${DECLARATIONS}
static struct node nodes[4];
static int counts[4];
static char names[4][8] = { "alpha", "beta", "gamma", "delta" };
static char scratch[64];

struct node *make_list(void) {
  for (int i = 0; i < 3; i++) {
    nodes[i].name = names[i];
    nodes[i].next = i < 2 ? &nodes[i + 1] : 0;
    nodes[i].value = -1000L * (i + 1);
    nodes[i].size = sizeof(struct node) * (i + 1);
    nodes[i].data = &nodes[i];
    counts[i] = 10 * (i + 1);
    nodes[i].count = &counts[i];
  }
  counts[3] = 40;
  nodes[3] = (struct node){ names[3], 0, 4, sizeof(struct node), 0, &counts[3] };
  return &nodes[0];
}
struct node *spare(void) { return &nodes[3]; }
char *scratch_text(void) { return scratch; }
long sum_values(const struct node *n) { long s = 0; for (; n; n = n->next) s += n->value; return s; }
size_t name_lengths(const struct node *n) {
  size_t s = 0;
  for (; n; n = n->next) for (const char *c = n->name; *c; c++) s++;
  return s;
}
int sum_counts(const struct node *n) { int s = 0; for (; n; n = n->next) s += *n->count; return s; }
size_t node_fact(int i) {
  switch (i) {
    case 0: return sizeof(struct node);
    case 1: return __builtin_offsetof(struct node, size);
    default: return __builtin_offsetof(struct node, count);
  }
}
/* A node in a page the memory grows by, appended after last. */
struct node *append_in_new_page(struct node *last, long value) {
  unsigned long page = __builtin_wasm_memory_grow(0, 1);
  struct node *n = (struct node *)(page * 65536);
  *n = (struct node){ names[3], 0, value, sizeof *n, 0, &counts[3] };
  last->next = n;
  return n;
}
`;

// The sanitizer run preloads its runtime into every process; clang is not
// what it checks.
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
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-wasm32-'));
    try {
      const file = path.join(dir, 'list.wasm');
      const result = spawnSync(
        'clang',
        [
          '--target=wasm32',
          '-std=gnu11',
          '-nostdlib',
          '-Wl,--no-entry',
          '-Wl,--export-all',
          '-O1',
          '-o',
          file,
          '-x',
          'c',
          '-',
        ],
        { input: SOURCE, env: toolEnv, encoding: 'utf8' },
      );
      assert.strictEqual(result.status, 0, `clang: ${result.stderr}`);
      moduleBytes = fs.readFileSync(file);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }
  return WebAssembly.instantiate(moduleBytes).then(({ instance }) => instance.exports);
}

const typesOf = (api) => api.cdef(DECLARATIONS, { target: 'wasm32' });

// The list as the module's code sees it.
function walked(head) {
  const out = [];
  for (let n = head; n !== null; n = n.next) out.push([n.name, n.value, n.size]);
  return out;
}

// Walks, writes and grows the module's list through `api`'s views.
async function exercise(api) {
  const c = await wasmModule();
  const { memory } = c;
  const { 'struct node': Node } = typesOf(api);
  assert.deepStrictEqual(
    [Node.size, Node.offsetof('size'), Node.offsetof('count')],
    [0, 1, 2].map((i) => c.node_fact(i)),
  );

  const headAt = c.make_list();
  const head = api.view(Node, memory, headAt);
  assert.deepStrictEqual(walked(head), [
    ['alpha', -1000, 24],
    ['beta', -2000, 48],
    ['gamma', -3000, 72],
  ]);
  // Each node's address as the module's code has it: data points at the
  // node itself, void* reads as that offset, and addressOf says the same.
  for (let n = head; n !== null; n = n.next) {
    assert.strictEqual(typeof n.data, 'number');
    assert.strictEqual(n.data, api.addressOf(n));
  }
  assert.strictEqual(api.addressOf(head), headAt);
  assert.strictEqual(api.addressOf(head, 'next'), headAt + 4);
  assert.strictEqual(api.bufferOf(head).byteOffset, headAt);
  // int* reads as a typed array over the same memory.
  assert.ok(head.count instanceof Int32Array && head.count.buffer === memory.buffer);
  assert.deepStrictEqual([head.count[0], head.next.count[0]], [10, 20]);

  // read() gives the same list as plain objects (the pointers still views).
  const plain = api.read(Node, memory, headAt);
  assert.strictEqual(plain.name, 'alpha');
  assert.strictEqual(plain.next.next.name, 'gamma');
  assert.strictEqual(plain.next.next.next, null);
  assert.match(
    api.dump(Node, memory, headAt),
    new RegExp(`at offset 0x${headAt.toString(16)} of its memory[^]*next .* 0x${(headAt + Node.size).toString(16)}\n`),
  );

  // Writes: a value, a relinked pointer, text the module's memory holds,
  // a typed array over it.
  head.next.value = 5;
  assert.strictEqual(c.sum_values(headAt), -1000 + 5 - 3000);
  head.next = head.next.next;
  assert.strictEqual(c.sum_values(headAt), -4000);
  const scratch = c.scratch_text();
  Buffer.from(memory.buffer).write('wasm\u00e9\0', scratch, 'utf8');
  head.name = scratch;
  assert.strictEqual(head.name, 'wasm\u00e9');
  assert.strictEqual(c.name_lengths(headAt), 6 + 5);
  const spare = api.view(Node, memory, c.spare());
  head.next.next = spare;
  assert.strictEqual(c.sum_values(headAt), -1000 - 3000 + 4);
  head.count = spare.count;
  assert.strictEqual(c.sum_counts(headAt), 40 + 30 + 40);
  api.write(Node, memory, headAt, { next: null, value: 7, data: null });
  assert.strictEqual(c.sum_values(headAt), 7);
  assert.strictEqual(head.data, null);
  api.write(Node, memory, headAt, { next: spare, count: new Int32Array(memory.buffer, c.spare() + 100, 1) });
  new Int32Array(memory.buffer, c.spare() + 100, 1)[0] = 2;
  assert.strictEqual(c.sum_counts(headAt), 2 + 40);

  // Growth, from JavaScript and from the module's code: the views made
  // before follow the new buffer, and so do pointers into the new page.
  memory.grow(1);
  assert.deepStrictEqual(walked(head), [
    ['wasm\u00e9', 7, 24],
    ['delta', 4, 24],
  ]);
  const added = c.append_in_new_page(c.spare(), 99);
  assert.ok(added >= 65536 * 2 && added + Node.size <= memory.buffer.byteLength);
  assert.deepStrictEqual(
    walked(head).map((row) => row[1]),
    [7, 4, 99],
  );
  spare.next.value = 100;
  assert.strictEqual(api.addressOf(spare.next), added);
  assert.strictEqual(c.sum_values(headAt), 111);

  // A copy of the memory in a Buffer: its pointers are offsets into the
  // copy's ArrayBuffer, also from a view over a part of it.
  const copy = Buffer.from(new Uint8Array(memory.buffer));
  const copied = api.view(Node, copy.subarray(headAt), 0);
  assert.deepStrictEqual(
    walked(copied).map((row) => row[1]),
    [7, 4, 100],
  );
  copied.next.value = -1;
  assert.strictEqual(c.sum_values(headAt), 111);
  assert.strictEqual(api.read(Node, copy.buffer.slice(0), headAt).next.value, -1);
}

test('wasm32 views walk, change and relink a list a WebAssembly module keeps in its memory', { skip: missing }, () =>
  exercise(layout),
);

test('the same in checked mode', { skip: missing }, () => exercise(checkedLayout.createLayout({ target: 'wasm32' })));

test('nothing on that path calls a function of the module object', { skip: missing }, () => {
  const trapped = new Proxy(bytewell, {
    get(target, key) {
      const value = Reflect.get(target, key);
      if (typeof value !== 'function') return value;
      return () => {
        throw new Error(`${String(key)} was called`);
      };
    },
  });
  return exercise(createLayout(trapped, { target: 'wasm32' }));
});

// ------------------------------------------------------------ refusals

test('a wasm32 pointer field refuses what is no offset into its memory', () => {
  const { 'struct node': Node, 'struct other': Other } = typesOf(layout);
  const memory = new WebAssembly.Memory({ initial: 1 });
  const end = memory.buffer.byteLength;
  const n = layout.view(Node, memory, 64);
  const other = layout.view(Other, memory, 256);
  const elsewhere = layout.view(Node, Buffer.alloc(Node.size));
  const cases = [
    ['next', -1, RangeError, 'write struct node.next: -1 is not a wasm32 offset (an integer from 0 to 2^32-1)'],
    ['next', 2 ** 32, RangeError, /4294967296 is not a wasm32 offset/],
    ['next', 1.5, RangeError, /1\.5 is not a wasm32 offset/],
    ['next', 2n ** 32n, RangeError, /4294967296n is not a wasm32 offset/],
    [
      'next',
      elsewhere,
      TypeError,
      'write struct node.next: a view of struct node is in other memory; a wasm32 pointer holds an offset ' +
        'into the memory that holds it (a WebAssembly.Memory or one ArrayBuffer)',
    ],
    ['next', new Uint8Array(16), TypeError, /a Uint8Array is in other memory/],
    ['next', other, TypeError, /expected a view of struct node, an offset or null, got a view of struct other/],
    ['next', 'beta', TypeError, /expected a view of struct node in the same memory, an offset or null, got a string/],
    ['next', {}, TypeError, /got an object/],
    [
      'name',
      'alpha',
      TypeError,
      'write struct node.name: a wasm32 char* holds an offset, and bytewell cannot allocate in that memory: ' +
        'write the text (NUL-terminated) into it first and give its offset',
    ],
    ['name', Buffer.alloc(4), TypeError, /write struct node.name: a Buffer is in other memory/],
    ['name', -1n, RangeError, /-1n is not a wasm32 offset/],
    ['data', elsewhere, TypeError, /write struct node.data: a view of struct node is in other memory/],
    ['count', true, TypeError, /write struct node.count: expected a view of int in the same memory/],
  ];
  for (const [field, value, type, message] of cases) {
    assert.throws(
      () => {
        n[field] = value;
      },
      { name: type.name, message },
      `${field} = ${String(value)}`,
    );
    assert.throws(
      () => layout.write(Node, memory, 64, { [field]: value }),
      { name: type.name },
      `write ${field}: ${String(value)}`,
    );
  }
  // Nothing of those was stored.
  assert.deepStrictEqual([n.name, n.next, n.data, n.count], [null, null, null, null]);

  // What is stored: offsets as Numbers and BigInts, null, views and typed
  // arrays over the same memory, also one over its buffer alone.
  for (const [value, stored] of [
    [128, 128],
    [2n ** 32n - 1n, 2 ** 32 - 1],
    [null, 0],
    [layout.view(Node, memory, 512), 512],
    [layout.view(Node, Buffer.from(memory.buffer, 1024), 0), 1024],
    [layout.view(layout.array(Node, 2), memory, 2048)[1], 2048 + Node.size],
  ]) {
    n.next = value;
    assert.strictEqual(new DataView(memory.buffer).getUint32(64 + 4, true), stored, String(value));
  }
  n.data = new Float64Array(memory.buffer, 4096, 2);
  assert.strictEqual(n.data, 4096);
  n.count = new Int32Array(memory.buffer, 8192, 1);
  assert.strictEqual(layout.addressOf(n.count), bytewell.address(Buffer.from(memory.buffer), 8192));

  // Reads that would leave the memory.
  const reads = [
    [
      'next',
      end - Node.size + 1,
      `struct node (${Node.size} bytes) at offset 0x${(end - Node.size + 1).toString(16)} ` +
        `runs past the end of the memory (${end} bytes)`,
    ],
    ['next', 2 ** 32 - 1, /at offset 0xffffffff runs past the end/],
    ['count', end - 2, /int \(4 bytes\) at offset 0xfffe runs past the end/],
    ['name', end, `a string at offset 0x${end.toString(16)} runs past the end of the memory (${end} bytes)`],
    [
      'name',
      end - 4,
      `the string at offset 0x${(end - 4).toString(16)} has no NUL before the end of the memory ` + `(${end} bytes)`,
    ],
  ];
  Buffer.from(memory.buffer).fill(0x61, end - 4);
  for (const [field, offset, message] of reads) {
    layout.write(Node, memory, 64, { [field]: offset });
    const text = typeof message === 'string' ? message : null;
    assert.throws(() => n[field], {
      name: 'RangeError',
      message: text ? `view struct node.${field}: ${text}` : message,
    });
    assert.throws(() => layout.read(Node, memory, 64), {
      name: 'RangeError',
      message: text ? `read struct node.${field}: ${text}` : message,
    });
    layout.write(Node, memory, 64, { [field]: null });
  }
  // void* is no view: its offset is what it holds, whatever is there.
  n.data = end + 16;
  assert.strictEqual(n.data, end + 16);
});

test('memory reached through a host address has no wasm32 offsets', () => {
  const { 'struct node': Node } = typesOf(layout);
  const bytes = Buffer.alloc(Node.size);
  bytes.writeUInt32LE(16, 4);
  const n = layout.view(Node, BigInt(bytewell.address(bytes)));
  assert.strictEqual(n.size, 0);
  const message =
    /view struct node\.next: a wasm32 pointer is an offset into the memory that holds it, and memory reached through a host address is part of none/;
  assert.throws(() => n.next, { name: 'TypeError', message });
  assert.throws(() => layout.addressOf(n), {
    name: 'TypeError',
    message:
      "addressOf struct node: a wasm32 layout's address is its offset in its memory, " +
      'and memory reached through a host address is part of none',
  });
  assert.throws(
    () => {
      n.next = layout.view(Node, bytes);
    },
    { name: 'TypeError', message: /is in other memory/ },
  );
  n.next = 32;
  assert.strictEqual(bytes.readUInt32LE(4), 32);
  assert.match(layout.dump(Node, bytes), /next .* 0x20\n/);
});

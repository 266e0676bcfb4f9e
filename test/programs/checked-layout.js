'use strict';
// Typed layouts in checked mode (run with BYTEWELL_CHECKED=1, under which
// bytewell/layout is bytewell/checked/layout): a view over too
// few mapped bytes and pointer fields to a collected Buffer raise instead of
// crashing or reading freed memory. Prints "ok".
const assert = require('node:assert');
const path = require('node:path');
const koffi = require('koffi');
const { gcUntil } = require('../support/gc');

const root = process.env.BYTEWELL_ROOT || path.join(__dirname, '..', '..');
const bytewell = require(root);
const layout = require(path.join(root, 'lib', 'layout'));
assert.strictEqual(bytewell, require(path.join(root, 'lib', 'checked')), 'this runs checked');

const libc = koffi.load('libc.so.6');
const mmap = libc.func('uintptr_t mmap(uintptr_t addr, size_t len, int prot, int flags, int fd, intptr_t off)');
const munmap = libc.func('int munmap(uintptr_t addr, size_t len)');
const PAGE = 4096;
const pages = mmap(0, 2 * PAGE, 3, 0x22, -1, 0);
assert.strictEqual(munmap(pages + PAGE, PAGE), 0);
const hex = (n) => `0x${n.toString(16).toUpperCase().padStart(16, '0')}`;

const node = layout.struct({ value: 'int64_t', name: 'char*', next: 'void*' }, { name: 'node' });
const list = layout.struct({ head: layout.pointer(node), label: 'char*' }, { name: 'list' });

(async () => {
  // A struct node whose last 8 bytes lie past the end of the mapping.
  const near = pages + PAGE - 16;
  assert.throws(() => layout.view(node, near), {
    name: 'RangeError',
    message: `view struct node: 24 bytes at ${hex(near)} are not mapped readable (only the first 16 bytes are)`,
  });

  // Pointer fields stored without retain to Buffers that are then collected.
  const memory = Buffer.alloc(list.size);
  let collected = 0;
  const registry = new FinalizationRegistry(() => {
    collected += 1;
  });
  (() => {
    const head = layout.alloc(node, { value: 7n, name: null, next: null });
    // Buffer.alloc: a Buffer.from of a string would share Buffer's pool,
    // which outlives it.
    const label = Buffer.alloc(7);
    label.write('a list');
    registry.register(head, 'head');
    registry.register(label, 'label');
    bytewell._writePointer(memory, list.offsetof('head'), head);
    bytewell._writePointer(memory, list.offsetof('label'), label);
    assert.strictEqual(layout.view(node, head).value, 7n);
  })();
  await gcUntil(() => collected === 2, { message: 'the pointed-to Buffers collected' });
  const v = layout.view(list, memory);
  const slot = hex(bytewell.address(memory, list.offsetof('head')));
  assert.throws(() => v.head, {
    name: 'Error',
    message: new RegExp(`^view struct list.head: the pointer at ${slot} points at the memory of a collected Buffer`),
  });
  assert.throws(() => v.label, {
    name: 'Error',
    message:
      /^view struct list.label: 1 byte at 0x[0-9A-F]{16} lies in the memory of a collected Buffer that a pointer stored without retain pointed at/,
  });
  console.log('ok');
})().catch((error) => {
  console.error(error);
  process.exit(1);
});

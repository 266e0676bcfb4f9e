'use strict';
// Writing from a view of a union: the bytes of its members that hold an
// address may be another member's, so nothing follows them. A view of the
// same union is copied byte for byte, as C assigns a union; the case runs
// in a child, where following such bytes would be a crash.
const test = require('node:test');
const assert = require('node:assert');
const { runNode, assertCleanExit } = require('../support/child.js');

test('a write from a view of a union copies its bytes and follows no address', async () => {
  const result = await runNode({
    source: `
      const assert = require('node:assert');
      const { cdef, union, struct, alloc, view, write, read } = require(process.env.BYTEWELL_ROOT + '/lib/layout/index.js');
      const U = cdef('union u { char *s; long l; };')['union u'];
      const from = alloc(U, { l: 12345 });
      const to = alloc(U);
      write(U, to, 0, view(U, from));
      assert.deepStrictEqual(to, from);
      // Inside a struct, and into a union of another type with the same names.
      const S = struct({ tag: 'int', u: U });
      const s = alloc(S, { tag: 7 });
      view(S, s).u = view(U, from);
      assert.deepStrictEqual(s.subarray(8), from);
      const other = union({ s: 'char*', l: 'long' });
      const third = alloc(other);
      write(other, third, 0, view(U, from));
      assert.strictEqual(read(other, third).l, 12345n);
      console.log('ok');
    `,
  });
  assertCleanExit(result, 'union view write');
  assert.strictEqual(result.stdout, 'ok\n');
});

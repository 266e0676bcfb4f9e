'use strict';
// bytewell/checked/layout by its package name, for require and import:
// the layout API, separate from bytewell/layout, which stays raw. Prints "ok".
const assert = require('node:assert');
const checkedLayout = require('bytewell/checked/layout');
const layout = require('bytewell/layout');

assert.notStrictEqual(checkedLayout, layout);
assert.deepStrictEqual(Object.keys(checkedLayout), Object.keys(layout));
const point = checkedLayout.struct({ x: 'int', y: 'int' });
const memory = checkedLayout.alloc(point, { x: 1, y: 2 });
assert.deepStrictEqual(layout.read(point, memory), { x: 1, y: 2 });
assert.deepStrictEqual(checkedLayout.read(point, memory), { x: 1, y: 2 });
import('bytewell/checked/layout').then((esm) => {
  assert.strictEqual(esm.default, checkedLayout);
  assert.strictEqual(esm.view, checkedLayout.view);
  assert.strictEqual(esm.cdef, checkedLayout.cdef);
  console.log('ok');
});

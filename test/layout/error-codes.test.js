'use strict';
// Every layer's errors carry the code the docs list for them, in
// bytewell/layout and bytewell/checked/layout alike, and stay instances of
// the built-in class itself.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
let koffi = null;
try {
  koffi = require('koffi');
} catch {}
const hasCc = spawnSync('cc', ['--version']).status === 0;

function cases(layout) {
  const { struct, array, alloc, view, write, cdef, include, toKoffi, bind, typeOf } = layout;
  const point = struct({ x: 'int', y: 'int' }, { name: 'point' });
  const list = [
    [
      'a field written out of range',
      () => {
        view(point, alloc(point)).x = 2 ** 31;
      },
      RangeError,
      'ERR_BYTEWELL_LAYOUT_RANGE',
    ],
    [
      'an array index written past the length',
      () => {
        view(array(point, 2), alloc(array(point, 2)))[2] = { x: 1 };
      },
      RangeError,
      'ERR_BYTEWELL_LAYOUT_RANGE',
    ],
    ['a key the struct lacks', () => write(point, alloc(point), 0, { z: 1 }), TypeError, 'ERR_BYTEWELL_LAYOUT_TYPE'],
    ['memory too short', () => view(point, Buffer.alloc(4)), RangeError, 'ERR_BYTEWELL_LAYOUT_RANGE'],
    ['an unknown type name', () => typeOf('no_such_t'), TypeError, 'ERR_BYTEWELL_LAYOUT_TYPE'],
    ['C text cut short', () => cdef('struct s { int x; '), SyntaxError, 'ERR_BYTEWELL_LAYOUT_SYNTAX'],
    [
      'nesting past the depth cdef reads',
      () => cdef(`enum { A = ${'('.repeat(3000)}1${')'.repeat(3000)} };`),
      SyntaxError,
      'ERR_BYTEWELL_LAYOUT_SYNTAX',
    ],
  ];
  if (hasCc) {
    list.push([
      'a header that does not preprocess',
      () => include('<no/such/header-of-bytewell.h>'),
      Error,
      'ERR_BYTEWELL_LAYOUT_PREPROCESS',
    ]);
  }
  if (koffi) {
    list.push([
      'a bitfield koffi cannot express',
      () => toKoffi(cdef('struct b { unsigned f : 3; };')['struct b'], koffi),
      Error,
      'ERR_BYTEWELL_LAYOUT_KOFFI',
    ]);
    if (process.platform === 'linux') {
      const header = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-codes-')), 'missing.h');
      fs.writeFileSync(header, 'int bytewell_no_such_function(int);\n');
      list.push([
        'a function whose symbol the library lacks',
        () => bind(header, { library: null, koffi }).functions.bytewell_no_such_function,
        ReferenceError,
        'ERR_BYTEWELL_LAYOUT_SYMBOL',
      ]);
      list.push([
        'a library that does not exist',
        () => bind(header, { library: 'libbytewell-none.so.9', koffi }),
        Error,
        'ERR_BYTEWELL_LAYOUT_LIBRARY',
      ]);
    }
  }
  return list;
}

for (const entry of ['lib/layout/index.js', 'lib/checked/layout/index.js']) {
  test(`${entry}: each layer's errors carry their code`, () => {
    const layout = require(path.join(root, entry));
    for (const [what, run, Class, code] of cases(layout)) {
      assert.throws(
        run,
        (error) => {
          assert.strictEqual(error.constructor, Class, `${what}: ${error.stack}`);
          assert.strictEqual(error.code, code, `${what}: ${error.message}`);
          assert.ok(!Object.keys(error).includes('code'), `${what}: the code is not enumerable`);
          return true;
        },
        what,
      );
    }
  });
}

test('checked mode: bytes that are not mapped give the checked code', {
  skip: process.platform !== 'linux' && 'mmap through koffi is tested on Linux',
}, () => {
  const checked = require(path.join(root, 'lib/checked/layout/index.js'));
  const point = checked.struct({ x: 'int', y: 'int' }, { name: 'point' });
  assert.throws(
    () => checked.view(point, 8n).x,
    (error) => {
      assert.strictEqual(error.constructor, RangeError);
      assert.strictEqual(error.code, 'ERR_BYTEWELL_CHECKED_RANGE', error.message);
      return true;
    },
  );
});

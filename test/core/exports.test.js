'use strict';
const test = require('node:test');
const assert = require('node:assert');
const bytewell = require('../..');
const { rawOnly } = require('../support/checked');

const EXPORT_ORDER = [
  'instance',
  'sizeof',
  'alignof',
  'NULL',
  'nullptr',
  'address',
  'hexAddress',
  'isNull',
  'readObject',
  '_writeObject',
  'readPointer',
  '_writePointer',
  'readInt64',
  'writeInt64',
  'readUInt64',
  'writeUInt64',
  'readCString',
  '_reinterpret',
  '_reinterpretUntilZeros',
];

test('the module object enumerates its exports in table order', () => {
  assert.deepStrictEqual(Object.keys(bytewell), EXPORT_ORDER);
  assert.strictEqual(bytewell.NULL, bytewell.nullptr);
  for (const name of EXPORT_ORDER.slice(5)) {
    assert.strictEqual(typeof bytewell[name], 'function', name);
    assert.strictEqual(bytewell[name].name, '', `${name} has no name`);
  }
});

test(
  'require returns the add-on module object itself',
  rawOnly('BYTEWELL_CHECKED=1 makes it the checked object'),
  () => {
    const path = require('node:path');
    const viaLoader = process.env.BYTEWELL_BINARY
      ? require(path.resolve(process.env.BYTEWELL_BINARY))
      : require('node-gyp-build')(path.join(__dirname, '..', '..'));
    assert.strictEqual(bytewell, viaLoader);
  },
);

'use strict';
// Three native modules with a C++ runtime each, in one process: bytewell,
// the checked mode's probe and a peer add-on built here. In the installed
// package (npm run test:pack-install) bytewell and the probe are the
// prebuilds, whose runtime is linked in with hidden symbols; the peer uses
// the system's. Each throws and catches C++ exceptions of its own, and the
// peer catches those that bytewell's code throws through the bridge, as a
// Napi::Error and as a std::exception.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runNode, assertCleanExit, root } = require('../support/child');
const { buildFixture, fixtureBinary } = require('../support/fixtures');

test.before(() => {
  buildFixture('peer');
});

test('bytewell, the probe and a peer each keep their C++ runtime to themselves', async () => {
  const source = `
const assert = require('node:assert');
const path = require('path');
const root = process.env.BYTEWELL_ROOT;
const b = require(root);
const checked = require(path.join(root, 'lib', 'checked'));
const peer = require(process.env.PEER);
const { readElfNeeds } = require(path.join(root, 'scripts', 'elf-needs.js'));

for (let round = 0; round < 1000; round++) {
  // bytewell's own exceptions, turned into JavaScript errors.
  assert.throws(() => b.address(42), { name: 'TypeError' });
  // Checked mode asks the probe about the memory first.
  assert.strictEqual(checked.readCString(Buffer.from('abc\\0'), 0), 'abc');
  // bytewell's, thrown inside bytewell and caught in the peer.
  assert.throws(() => peer.uncheckedAddressOfBuffer(b.instance, 42), { name: 'Error' });
  assert.strictEqual(typeof peer.whatOfBufferForAddress(b.instance, b.address(Buffer.alloc(8)), 1073741824), 'string');
  const memory = Buffer.alloc(16, 7);
  const view = peer.bufferForAddress(b.instance, b.address(memory), 16);
  assert.strictEqual(view[15], 7);
}
const loaded = Object.keys(require.cache).filter((file) => file.endsWith('.node'));
const names = loaded.map((file) => path.relative(root, file).split(path.sep).join('/'));
assert.strictEqual(names.length, 3, names.join(', '));
for (const file of loaded) {
  const { libraries } = readElfNeeds(file);
  const runtime = libraries.some((library) => library.startsWith('libstdc++')) ? 'shared' : 'linked in';
  console.log(path.relative(root, file) + ': C++ runtime ' + runtime);
  if (/prebuilds/.test(file)) assert.strictEqual(runtime, 'linked in', file);
}
`;
  const result = await runNode({ source, env: { PEER: fixtureBinary('peer') } });
  assertCleanExit(result);
  console.log(result.stdout.trim());
  assert.match(result.stdout, /C\+\+ runtime/);
  assert.ok(path.isAbsolute(root));
});

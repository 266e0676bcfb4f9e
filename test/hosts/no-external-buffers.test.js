'use strict';
// A host that forbids external buffers (Electron since version 21 answers
// napi_create_external_buffer with napi_no_external_buffers_allowed, even
// for the null Buffer at registration). The fault-injection build plays that
// host; each case runs in a child process, so an abort fails the test.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { runNode, assertCleanExit, root } = require('../support/child');
const { faultInjectionBinary } = require('../support/faults');
const { buildFixture } = require('../support/fixtures');

const REFUSED =
  'bytewell: this host does not allow external buffers ' +
  '(napi_no_external_buffers_allowed); bytewell needs them to view raw memory';
const EVERY_EXTERNAL_BUFFER = 'napi_create_external_buffer:*:napi_no_external_buffers_allowed';

let binary;
let pkg;
test.before(() => {
  binary = faultInjectionBinary();
  buildFixture('faults');
  // The package as installed, with the fault build where its loader looks
  // for the add-on, so that require goes through index.js and node-gyp-build.
  pkg = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-no-external-'));
  for (const file of ['index.js', 'package.json']) {
    fs.copyFileSync(path.join(root, file), path.join(pkg, file));
  }
  fs.symlinkSync(path.join(root, 'node_modules'), path.join(pkg, 'node_modules'));
  // index.js requires lib/checked/ under BYTEWELL_CHECKED=1.
  fs.cpSync(path.join(root, 'lib'), path.join(pkg, 'lib'), { recursive: true });
  fs.mkdirSync(path.join(pkg, 'build', 'Release'), { recursive: true });
  fs.copyFileSync(binary, path.join(pkg, 'build', 'Release', 'binding.node'));
});
test.after(() => {
  if (pkg) fs.rmSync(pkg, { recursive: true, force: true });
});

test('where every external buffer is refused, loading fails with one Error naming the cause', async () => {
  const result = await runNode({
    env: { BYTEWELL_FAULTS: EVERY_EXTERNAL_BUFFER, BYTEWELL_BINARY: '', PKG: pkg },
    source: `
const assert = require('node:assert');
const { Worker } = require('node:worker_threads');
const expected = { name: 'Error', message: ${JSON.stringify(REFUSED)} };
const load = () => require(process.env.PKG);
if (require('node:worker_threads').isMainThread) {
  assert.throws(load, (error) => {
    assert.ok(error instanceof Error);
    assert.deepStrictEqual({ name: error.name, message: error.message }, expected);
    return true;
  });
  // Asking again gives the same answer; the process goes on.
  assert.throws(load, expected);
  const worker = new Worker(__filename);
  worker.on('message', (message) => {
    assert.deepStrictEqual(message, expected);
    console.log('refused in the main thread and in a worker');
  });
} else {
  try {
    load();
  } catch (error) {
    require('node:worker_threads').parentPort.postMessage({ name: error.name, message: error.message });
  }
}
`,
  });
  assertCleanExit(result, 'the refused load');
  assert.match(result.stdout, /refused in the main thread and in a worker/);
});

test("a refusal after loading is an Error with the host's message", async () => {
  const result = await runNode({
    env: { BYTEWELL_BINARY: binary },
    source: `
const assert = require('node:assert');
const path = require('node:path');
const b = require(process.env.BYTEWELL_ROOT);
const control = require(path.join(process.env.BYTEWELL_ROOT, 'test/fixtures/faults/build/Release/faults.node'));
const binary = process.env.BYTEWELL_BINARY;
const memory = Buffer.alloc(64, 1);
memory[40] = 0;  // where the scan of _reinterpretUntilZeros stops
const pointer = Buffer.alloc(8);
// Inside memory, where no recorded ArrayBuffer begins: a new external one.
b._writePointer(pointer, 0, memory.subarray(8));
const cases = {
  'readPointer over fresh memory': () => b.readPointer(pointer, 0, 8),
  'readPointer of a null slot': () => b.readPointer(Buffer.alloc(8), 0, 8),
  '_reinterpret with length 0': () => b._reinterpret(memory, 0, 3),
  '_reinterpretUntilZeros': () => b._reinterpretUntilZeros(memory, 1, 5),
};
for (const [name, call] of Object.entries(cases)) {
  control.set(binary, 'napi_create_external_buffer', 0, 'napi_no_external_buffers_allowed');
  try {
    assert.throws(call, { name: 'Error', message: 'External buffers are not allowed' }, name);
  } finally {
    control.clear(binary);
  }
  assert.ok(Buffer.isBuffer(call()), name + ' works once allowed again');
}
console.log('refused at run time: ' + Object.keys(cases).length + ' cases');
`,
  });
  assertCleanExit(result, 'refusals at run time');
  assert.match(result.stdout, /refused at run time: 4 cases/);
});

'use strict';
// Host failures injected into the fault-injection build (test/faults/shim.cc
// wraps the Node-API calls; test/fixtures/faults arms it from JavaScript).
// Each case runs in a child process that loads that build.
const test = require('node:test');
const { runNode, assertCleanExit } = require('../support/child');
const { faultInjectionBinary } = require('../support/faults');
const { buildFixture } = require('../support/fixtures');

let binary;
test.before(() => {
  binary = faultInjectionBinary();
  buildFixture('probe');
  buildFixture('faults');
});

// Shared by every child: the add-on (the fault build, through
// BYTEWELL_BINARY), the probe, the shim's control and a few checks.
const PRELUDE = `
const assert = require('node:assert');
const path = require('path');
const root = process.env.BYTEWELL_ROOT;
const b = require(root);
const { stats, entry } = require(path.join(root, 'test/fixtures/probe/build/Release/probe.node'));
const control = require(path.join(root, 'test/fixtures/faults/build/Release/faults.node'));
const binary = process.env.BYTEWELL_BINARY;
const faults = {
  set: (fn, nth, status) => control.set(binary, fn, nth, status),
  clear: () => control.clear(binary),
  calls: (fn) => control.calls(binary, fn),
};
const registry = () => {
  const { entries, pending, holds } = stats(b.instance);
  return { entries, pending, holds };
};
// Fails the nth call of fn from now, runs call, which must throw
// expected, and clears the rule; the rule must have been reached.
function failing(fn, nth, status, call, expected) {
  faults.clear();
  faults.set(fn, nth, status);
  try {
    assert.throws(call, expected);
    assert.ok(faults.calls(fn) >= nth, fn + ' was called ' + faults.calls(fn) + ' times');
  } finally {
    faults.clear();
  }
}
`;

async function run(t, source, env = {}) {
  const result = await runNode({
    source: PRELUDE + source,
    flags: ['--expose-gc'],
    env: { BYTEWELL_BINARY: binary, ...env },
  });
  for (const line of result.stdout.trim().split('\n').filter(Boolean)) t.diagnostic(line);
  assertCleanExit(result);
}

test('napi_set_instance_data failing at registration: a null instance, functions without a registry', async (t) => {
  await run(
    t,
    `
assert.throws(() => stats(b.instance), { message: 'probe: the instance holds no state' });
const target = Buffer.from('pointed-to\\0');
const slot = Buffer.alloc(8);
b._writePointer(slot, 0, target, true);
const view = b.readPointer(slot, 0, 10);
assert.strictEqual(view.toString(), 'pointed-to');
assert.strictEqual(b.address(view), b.address(target));
// Without a registry a second view gets an ArrayBuffer of its own.
assert.notStrictEqual(b.readPointer(slot, 0, 10).buffer, view.buffer);
assert.strictEqual(b.readCString(b._reinterpret(target, 11, 0), 0), 'pointed-to');
assert.strictEqual(b._reinterpretUntilZeros(target, 1, 0).length, 10);
b.writeInt64(slot, 0, '-5');
assert.strictEqual(b.readInt64(slot, 0), -5);
const objects = Buffer.alloc(24);
const object = {};
b._writeObject(objects, 0, object);
assert.strictEqual(b.readObject(objects, 0), object);
b._writeObject(objects, 0, null);
assert.strictEqual(b.readObject(objects, 0), undefined);
assert.strictEqual(b.isNull(b.NULL), true);
console.log('instance holds a null pointer; every function worked without a registry');
`,
    { BYTEWELL_FAULTS: 'napi_set_instance_data:1' },
  );
});

test("failing references and finalizers inside a recording raise the host's error and change nothing", async (t) => {
  await run(
    t,
    `
const slot = Buffer.alloc(8);
b.address(slot);
// [function, status, call, expected error]
const CASES = [
  // A recording's one reference, which also carries its finalizer.
  ['napi_add_finalizer', undefined, (fresh) => b.address(fresh), { name: 'Error', message: 'Unknown failure' }],
  ['napi_add_finalizer', 'napi_invalid_arg', (fresh) => b.address(fresh), { name: 'Error', message: 'Invalid argument' }],
  ['napi_add_finalizer', 'napi_object_expected', (fresh) => b.hexAddress(fresh), { name: 'TypeError', message: 'An object was expected' }],
  ['napi_add_finalizer', undefined, (fresh) => b.readInt64(fresh, 0), { name: 'Error', message: 'Unknown failure' }],
  // The pointer's own recording fails after the slot was checked.
  ['napi_add_finalizer', undefined, (fresh) => b._writePointer(slot, 0, fresh), { name: 'Error', message: 'Unknown failure' }],
  // Retaining: the strong reference, then the retain finalizer.
  ['napi_create_reference', undefined, (fresh) => b._writePointer(slot, 0, fresh, true), { name: 'Error', message: 'Unknown failure' }],
  ['napi_add_finalizer', undefined, (fresh) => b._writePointer(slot, 0, fresh, true), { name: 'Error', message: 'Unknown failure' }],
];
for (const [fn, status, call, expected] of CASES) {
  const fresh = Buffer.alloc(32);
  const before = registry();
  const slotBefore = Buffer.from(slot);
  failing(fn, 1, status, () => call(fresh), expected);
  assert.deepStrictEqual(registry(), before, fn + ': the registry is unchanged');
  assert.ok(slot.equals(slotBefore), fn + ': the slot is unchanged');
  // The same call succeeds once the host does, and records the Buffer.
  call(fresh);
  assert.strictEqual(entry(b.instance, b.address(fresh)).pending, 1);
}
console.log(CASES.length + ' failing recordings raised the host\\'s error; registry unchanged');
`,
  );
});

test("failing napi_create_external_buffer gives back its hint's hold", async (t) => {
  await run(
    t,
    `
const memory = Buffer.alloc(4096);
let offset = 64;
const CASES = [
  [undefined, (at) => b._reinterpret(memory, 8, at), { name: 'Error', message: 'Unknown failure' }],
  ['napi_no_external_buffers_allowed', (at) => b._reinterpret(memory, 8, at), { name: 'Error', message: 'External buffers are not allowed' }],
  [undefined, (at) => b._reinterpretUntilZeros(memory, 1, at), { name: 'Error', message: 'Unknown failure' }],
  [undefined, (at) => { memory.writeBigUInt64LE(BigInt(b.address(memory, at)), 0); return b.readPointer(memory, 0, 4); },
    { name: 'Error', message: 'Unknown failure' }],
];
b.address(memory);
const views = [];
for (const [status, call, expected] of CASES) {
  offset += 64;
  const before = registry();
  failing('napi_create_external_buffer', 1, status, () => call(offset), expected);
  assert.deepStrictEqual(registry(), before, 'holds, entries and pending counts are as before');
  assert.strictEqual(entry(b.instance, b.address(memory, offset)), undefined);
  const view = call(offset);
  views.push(view);
  assert.strictEqual(b.address(view), b.address(memory, offset));
  assert.strictEqual(registry().holds, before.holds + 1, 'the new view\\'s finalizer holds the storage');
}
console.log(CASES.length + ' failing external buffers gave their holds back');
`,
  );
});

test('failing reference deletion in _writeObject leaves the slot as it was', async (t) => {
  await run(
    t,
    `
const slot = Buffer.alloc(24);
const first = { first: true };
b._writeObject(slot, 0, first);
const bytes = Buffer.from(slot);
// Replacing, then clearing, with the old reference's deletion failing.
for (const value of [{ second: true }, null]) {
  failing('napi_delete_reference', 1, undefined, () => b._writeObject(slot, 0, value),
    { name: 'Error', message: 'Unknown failure' });
  assert.ok(slot.equals(bytes), 'the slot bytes are unchanged');
  assert.strictEqual(b.readObject(slot, 0), first);
}
// Making the new reference fails: nothing changes either.
failing('napi_create_reference', 1, undefined, () => b._writeObject(slot, 0, {}),
  { name: 'Error', message: 'Unknown failure' });
assert.ok(slot.equals(bytes));
assert.strictEqual(b.readObject(slot, 0), first);
// A failing lookup raises and keeps the slot: the 1st is the recording's
// of the slot's own ArrayBuffer, the 2nd the slot's reference.
for (const nth of [1, 2]) {
  failing('napi_get_reference_value', nth, undefined, () => b.readObject(slot, 0),
    { name: 'Error', message: 'Unknown failure' });
  assert.strictEqual(b.readObject(slot, 0), first);
}
b._writeObject(slot, 0, null);
assert.strictEqual(b.readObject(slot, 0), undefined);
console.log('slot unchanged by every failing write');
`,
  );
});

test('a failing Buffer.from call or instance-data lookup leaves the registry consistent', async (t) => {
  await run(
    t,
    `
const { gcUntil } = require(path.join(root, 'test/support/gc'));
(async () => {
  const memory = Buffer.alloc(256);
  b.address(memory);
  // The view is made by calling Buffer.from after the external ArrayBuffer
  // was recorded; that ArrayBuffer is then garbage and its entry goes.
  const before = registry();
  failing('napi_call_function', 1, undefined, () => b._reinterpret(memory, 8, 64),
    { name: 'Error', message: 'Unknown failure' });
  await gcUntil(() => registry().entries === before.entries && registry().holds === before.holds,
    { message: 'the entry of the ArrayBuffer whose view failed going' });
  assert.deepStrictEqual(registry(), before);
  // Without instance data the functions work as if there were no registry.
  faults.set('napi_get_instance_data', 0);
  const slot = Buffer.alloc(8);
  b._writePointer(slot, 0, memory);
  const view = b.readPointer(slot, 0, 16);
  assert.strictEqual(b.address(view), b.address(memory));
  faults.clear();
  assert.deepStrictEqual(registry(), before, 'nothing was recorded without instance data');
  console.log('registry consistent after a failing Buffer.from and without instance data');
})().catch((error) => { console.error(error); process.exit(1); });
`,
  );
});

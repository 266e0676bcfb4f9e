'use strict';
// The memory bridge as a separately built peer add-on sees it: the peer
// calls BufferForAddress, AddressOfBuffer and TrackArrayBuffer through
// bytewell's `instance`, over real memory.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const bytewell = require('../..');
const { buildFixture } = require('../support/fixtures');
const { gcUntil } = require('../support/gc');

const peer = buildFixture('peer').module;
const probe = buildFixture('probe').module;
const { instance } = bytewell;
const TAG = Symbol.for('nodejs.bytewell.pointer_only');

// Memory that outlives every view made over it here. Requests go to
// addresses inside it, one slot per use, so that nothing is recorded at
// them beforehand.
const owner = Buffer.alloc(1 << 16);
const ownerBase = peer.addressOfBuffer(instance, owner);
let nextSlot = 1;
function freshAddress() {
  const address = ownerBase + 256 * nextSlot++;
  assert.ok(address + 256 <= ownerBase + owner.length);
  assert.strictEqual(probe.entry(instance, address), undefined);
  return address;
}
function ownerAt(address) {
  return address - ownerBase;
}

function stats() {
  const { entries, pending, holds } = probe.stats(instance);
  return { entries, pending, holds };
}

test('views of one recorded address share one ArrayBuffer and its bytes', () => {
  const address = freshAddress();
  const a = peer.bufferForAddress(instance, address, 5);
  const b = peer.bufferForAddress(instance, address, 5);
  assert.notStrictEqual(a, b);
  assert.strictEqual(a.buffer, b.buffer);
  assert.strictEqual(a.length, 5);
  assert.strictEqual(peer.addressOfBuffer(instance, b), address);
  a[0] = 0x5a;
  b[4] = 0xa5;
  assert.strictEqual(b[0], 0x5a);
  assert.strictEqual(a[4], 0xa5);
  assert.strictEqual(owner[ownerAt(address)], 0x5a);
  assert.strictEqual(owner[ownerAt(address) + 4], 0xa5);
  // A shorter request is served by the same ArrayBuffer.
  assert.strictEqual(peer.bufferForAddress(instance, address, 3).buffer, a.buffer);
  assert.deepStrictEqual(probe.entry(instance, address), { pending: 1, live: true });
});

test('a longer request makes a new external ArrayBuffer; the shorter stays recorded', () => {
  const address = freshAddress();
  const short = peer.bufferForAddress(instance, address, 5);
  const long = peer.bufferForAddress(instance, address, 10);
  assert.notStrictEqual(long.buffer, short.buffer);
  assert.strictEqual(short.buffer.byteLength, 5);
  assert.strictEqual(long.buffer.byteLength, 10);
  assert.strictEqual(long.length, 10);
  long[1] = 0x11;
  assert.strictEqual(short[1], 0x11, 'both are over the same bytes');
  // Two external ArrayBuffers were made for the address, each with its
  // registry finalizer; the entry still records the first.
  assert.deepStrictEqual(probe.entry(instance, address), { pending: 2, live: true });
  assert.strictEqual(peer.bufferForAddress(instance, address, 5).buffer, short.buffer);
  assert.notStrictEqual(
    peer.bufferForAddress(instance, address, 10).buffer,
    long.buffer,
    'the 10-byte one was never recorded, so a new one is made',
  );
});

test('zero-length requests give one tagged byte; other lengths carry no tag', () => {
  const recorded = freshAddress();
  const recordedView = peer.bufferForAddress(instance, recorded, 8);
  const cases = [
    { what: 'length 0 at a new address', address: freshAddress(), length: 0, tagged: true },
    { what: 'length 0n at a new address', address: freshAddress(), length: 0n, tagged: true },
    { what: 'length 0 at a recorded address', address: recorded, length: 0, tagged: true },
    { what: 'length 1', address: freshAddress(), length: 1, tagged: false },
    { what: 'length 5 at a recorded address', address: recorded, length: 5, tagged: false },
  ];
  for (const { what, address, length, tagged } of cases) {
    owner[ownerAt(address)] = 0x3c;
    const view = peer.bufferForAddress(instance, address, length);
    assert.strictEqual(view.length, tagged ? 1 : Number(length), what);
    assert.strictEqual(view[0], 0x3c, what);
    assert.strictEqual(peer.addressOfBuffer(instance, view), address, what);
    if (tagged) {
      assert.strictEqual(view[TAG], true, what);
      assert.ok(Object.getOwnPropertySymbols(view).includes(TAG), what);
    } else {
      assert.strictEqual(TAG in view, false, what);
    }
  }
  // The tag sits on the view, never on the ArrayBuffer or its other views.
  assert.strictEqual(peer.bufferForAddress(instance, recorded, 0).buffer, recordedView.buffer);
  assert.strictEqual(TAG in recordedView, false);
  assert.strictEqual(TAG in recordedView.buffer, false);
  assert.strictEqual(TAG in bytewell.NULL, false);
});

test('the null address gives a new empty Buffer each time and leaves the registry alone', () => {
  const before = stats();
  const made = [];
  for (const address of [0, 0n]) {
    for (const length of [0, 1, 100, 2 ** 31, 0n, 2n ** 40n]) {
      const view = peer.bufferForAddress(instance, address, length);
      assert.ok(Buffer.isBuffer(view));
      assert.strictEqual(view.length, 0);
      assert.strictEqual(TAG in view, false);
      assert.strictEqual(peer.addressOfBuffer(instance, view), 0);
      assert.strictEqual(bytewell.isNull(view), true);
      assert.ok(!made.includes(view) && view !== bytewell.NULL);
      made.push(view);
    }
  }
  assert.notStrictEqual(made[0].buffer, made[1].buffer);
  assert.deepStrictEqual(stats(), before);
});

test('TrackArrayBuffer records an ArrayBuffer for views at its base', () => {
  const ab = new ArrayBuffer(32);
  const before = stats();
  peer.trackArrayBuffer(instance, ab);
  assert.strictEqual(stats().entries, before.entries + 1);
  const base = peer.addressOfBuffer(instance, new Uint8Array(ab));
  assert.deepStrictEqual(probe.entry(instance, base), { pending: 1, live: true });
  // Tracking again, or taking addresses of views, adds no finalizer.
  peer.trackArrayBuffer(instance, ab);
  peer.addressOfBuffer(instance, Buffer.from(ab, 0, 4));
  assert.deepStrictEqual(probe.entry(instance, base), { pending: 1, live: true });

  for (const length of [0, 1, 31, 32]) {
    const view = peer.bufferForAddress(instance, base, length);
    assert.strictEqual(view.buffer, ab, `length ${length}`);
  }
  new Uint8Array(ab)[7] = 0x77;
  assert.strictEqual(peer.bufferForAddress(instance, base, 32)[7], 0x77);
  const longer = peer.bufferForAddress(instance, base, 33);
  assert.notStrictEqual(longer.buffer, ab);
  assert.strictEqual(longer[7], 0x77);
});

test('ArrayBuffers without storage and SharedArrayBuffers are never recorded', () => {
  const empty = new ArrayBuffer(0);
  const detached = new ArrayBuffer(16);
  structuredClone(detached, { transfer: [detached] });
  assert.strictEqual(detached.byteLength, 0);
  const shared = new SharedArrayBuffer(64);
  const overShared = Buffer.from(shared, 8, 16);

  const before = stats();
  peer.trackArrayBuffer(instance, empty);
  peer.trackArrayBuffer(instance, detached);
  assert.deepStrictEqual(stats(), before);

  // A Buffer over shared memory still gives its real address.
  const address = peer.addressOfBuffer(instance, overShared);
  assert.strictEqual(address, bytewell.address(overShared));
  assert.strictEqual(peer.addressOfBuffer(instance, new Uint8Array(shared)) + 8, address);
  assert.deepStrictEqual(stats(), before);
  const view = peer.bufferForAddress(instance, address, 4);
  view[0] = 0x42;
  assert.strictEqual(overShared[0], 0x42);
});

test('a Buffer at an offset of its ArrayBuffer is recorded under the base', () => {
  const ab = new ArrayBuffer(64);
  const atOffset = Buffer.from(ab, 16, 8);
  const address = peer.addressOfBuffer(instance, atOffset);
  const base = address - 16;
  assert.strictEqual(address, bytewell.address(atOffset));
  assert.deepStrictEqual(probe.entry(instance, base), { pending: 1, live: true });
  assert.strictEqual(probe.entry(instance, address), undefined);

  // Only the base is served from the registry.
  assert.strictEqual(peer.bufferForAddress(instance, base, 64).buffer, ab);
  const inner = peer.bufferForAddress(instance, address, 8);
  assert.notStrictEqual(inner.buffer, ab);
  assert.strictEqual(inner.buffer.byteLength, 8);
  inner[3] = 0x33;
  assert.strictEqual(atOffset[3], 0x33);
  assert.deepStrictEqual(probe.entry(instance, address), { pending: 1, live: true });
});

test("AddressOfBuffer takes a DataView as a typed array; a value that is no view fails with the host's error", () => {
  const ab = new ArrayBuffer(32);
  const before = stats();
  const base = peer.addressOfBuffer(instance, new DataView(ab));
  assert.strictEqual(peer.addressOfBuffer(instance, new DataView(ab, 8, 4)), base + 8);
  assert.strictEqual(bytewell.address(new Uint8Array(ab)), base);
  assert.deepStrictEqual(probe.entry(instance, base), { pending: 1, live: true });
  assert.strictEqual(peer.bufferForAddress(instance, base, 32).buffer, ab);
  for (const value of [new ArrayBuffer(8), {}, 42]) {
    assert.throws(() => peer.uncheckedAddressOfBuffer(instance, value), { name: 'Error', message: 'Invalid argument' });
  }
  const { entries, pending } = stats();
  assert.deepStrictEqual({ entries, pending }, { entries: before.entries + 1, pending: before.pending + 1 });
});

test('a view from the registry keeps its memory alive after the first Buffer is gone', async () => {
  // Made in a function of its own so that no frame of this test holds it.
  function viewOfNewBuffer() {
    const original = Buffer.alloc(48, 9);
    const address = peer.addressOfBuffer(instance, original);
    const view = peer.bufferForAddress(instance, address, 48);
    assert.strictEqual(view.buffer, original.buffer);
    return { address, view, first: new WeakRef(original) };
  }
  const { address, view, first } = viewOfNewBuffer();
  await gcUntil(() => first.deref() === undefined, { message: 'the first Buffer to be collected' });
  assert.deepStrictEqual(probe.entry(instance, address), { pending: 1, live: true });
  assert.ok(view.every((byte) => byte === 9));
  assert.strictEqual(peer.bufferForAddress(instance, address, 48).buffer, view.buffer);
});

test('a request of 1073741824 bytes fails with the very error Buffer.from throws', async () => {
  // In a worker, whose Buffer.from is wrapped before bytewell loads, so that
  // the error thrown there can be compared with the one the peer receives.
  const source = `
    const { parentPort, workerData } = require('worker_threads');
    const realFrom = Buffer.from;
    const thrown = [];
    Buffer.from = function from(...args) {
      try {
        return realFrom.apply(this, args);
      } catch (error) {
        thrown.push(error);
        throw error;
      }
    };
    const bytewell = require(workerData.root);
    const peer = require(workerData.peer);
    const probe = require(workerData.probe);
    const memory = Buffer.alloc(64);
    const address = bytewell.address(memory, 8);
    const results = [];
    for (const length of [1073741824, 2n ** 30n, 2 ** 31]) {
      thrown.length = 0;
      let caught;
      try {
        peer.bufferForAddress(bytewell.instance, address, length);
      } catch (error) {
        caught = error;
      }
      // Nothing of the failure is left pending in bytewell's environment.
      let stray = null;
      try {
        bytewell.address(memory);
      } catch (error) {
        stray = String(error);
      }
      results.push({
        stray,
        length: String(length),
        calls: thrown.length,
        same: thrown.length === 1 && caught === thrown[0],
        isRangeError: caught instanceof RangeError,
        code: caught && caught.code,
        message: caught && caught.message,
        entry: probe.entry(bytewell.instance, address),
      });
    }
    const capped = peer.bufferForAddress(bytewell.instance, address, 1073741823);
    parentPort.postMessage({
      results,
      what: peer.whatOfBufferForAddress(bytewell.instance, address, 1073741824),
      cappedLength: capped.buffer.byteLength,
    });
  `;
  const worker = new Worker(source, {
    eval: true,
    workerData: {
      root: path.join(__dirname, '..', '..'),
      peer: buildFixture('peer').path,
      probe: buildFixture('probe').path,
    },
  });
  const [message] = await Promise.all([
    new Promise((resolve, reject) => worker.once('message', resolve).once('error', reject)),
    new Promise((resolve) => worker.once('exit', resolve)),
  ]);
  let expected;
  try {
    Buffer.from(new ArrayBuffer(1), 0, 2);
  } catch (error) {
    expected = error;
  }
  for (const result of message.results) {
    assert.strictEqual(result.calls, 1, result.length);
    assert.strictEqual(result.stray, null, `${result.length}: the next call threw`);
    assert.strictEqual(result.same, true, `${result.length}: not the error Buffer.from threw`);
    assert.strictEqual(result.isRangeError, true, result.length);
    assert.strictEqual(result.code, expected.code, result.length);
    assert.strictEqual(result.message, expected.message, result.length);
    // The capped external ArrayBuffer stays recorded until its finalizer runs.
    assert.ok(result.entry && result.entry.pending >= 1, result.length);
  }
  assert.strictEqual(message.what, expected.message, 'caught as std::exception');
  assert.strictEqual(message.cappedLength, 1073741823);
});

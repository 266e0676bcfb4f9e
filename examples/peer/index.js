'use strict';
// The example peer at work beside bytewell. Build it, then run it:
//   npx cmake-js compile && node index.js
const assert = require('node:assert');
const path = require('node:path');
const bytewell = require('bytewell');
const peer = require(path.join(__dirname, 'build', 'Release', 'peer.node'));

const { instance } = bytewell;

// The peer and bytewell agree on addresses.
const text = Buffer.from('hello, peer!');
assert.strictEqual(peer.addressOf(instance, text), bytewell.address(text));
console.log('address seen by the peer:', peer.addressOf(instance, text));

// A Buffer the peer makes through bytewell views the memory; it is no copy.
const word = peer.viewAt(instance, text, 7, 4);
assert.strictEqual(word.toString(), 'peer');
word.write('PEER');
assert.strictEqual(text.toString(), 'hello, PEER!');
console.log("written through the peer's view:", text.toString());

// An ArrayBuffer the peer recorded is the one bytewell's views of its
// address share, so bytewell hands back that very ArrayBuffer.
const shared = new ArrayBuffer(16);
const slot = peer.pointerTo(instance, shared);
const view = bytewell.readPointer(slot, 0, 16);
assert.strictEqual(view.buffer, shared);
new Uint8Array(shared)[0] = 42;
assert.strictEqual(view[0], 42);
console.log('bytewell.readPointer gave a view of the recorded ArrayBuffer');

// The peer checks its arguments before it calls the bridge.
assert.throws(() => peer.addressOf(instance, 42), { name: 'TypeError', message: 'peer: expected a Buffer' });
assert.throws(() => peer.addressOf({}, text), { name: 'TypeError', message: 'peer: expected bytewell.instance' });
console.log('peer: all checks passed');

'use strict';
// Object slots whose bytes no environment wrote. A slot must start
// zero-filled: its reference field (bytes 8 to 15) is 0 until _writeObject
// stores a reference there, with the writing environment in bytes 0 to 7.
// Both are handles of the host, which are addresses of its own objects:
// 8-byte aligned and mapped readable. The raw functions take a non-zero
// reference field whose environment is not theirs for a slot of another
// environment (a worker's, live or gone); checked mode takes a slot whose
// two fields cannot be such handles for memory that was never zero-filled
// (Buffer.allocUnsafe, malloc) and says so.
const { CheckedMemoryError } = require('../layout/model/errors.js');
const { hex } = require('./describe');

const TOP = 2n ** 53n;

function createObjectSlots({ raw, probe }) {
  function couldBeHandle(value) {
    return value !== 0n && value % 8n === 0n && value < TOP && probe.readable(Number(value), 8) === 8;
  }

  // Throws unless the 24 readable bytes at `offset` from `buffer` are empty
  // or hold what an environment wrote.
  function refuseUnwritten(op, buffer, offset) {
    const ref = BigInt(raw.readUInt64(buffer, offset + 8));
    if (ref === 0n) return;
    if (couldBeHandle(ref) && couldBeHandle(BigInt(raw.readUInt64(buffer, offset)))) return;
    throw new CheckedMemoryError(
      `${op}: the object slot at ${hex(raw.hexAddress(buffer, offset))} holds bytes no environment wrote; ` +
        'an object slot must start zero-filled (Buffer.alloc, not Buffer.allocUnsafe)',
    );
  }

  return { refuseUnwritten };
}

module.exports = { createObjectSlots };

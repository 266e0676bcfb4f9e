'use strict';
// The argument rules of checked mode. Where the raw functions convert an
// offset or a length with ToNumber and drop its fraction, checked mode
// takes only what that conversion would leave unchanged: `undefined` (a
// missing argument, 0) or an integral Number. Everything else is a mistake
// the raw mode hides, and raises an error naming the argument.
const { CheckedRangeError, CheckedTypeError } = require('../layout/model/errors.js');
const { describeValue } = require('./describe');

function notAnInteger(op, what, index, value) {
  const text = `${op}: the ${what} (argument ${index}) must be an integral Number, not ${describeValue(value)}`;
  return typeof value === 'number' ? new CheckedRangeError(text) : new CheckedTypeError(text);
}

// An offset: any integral Number, negative ones included (the address
// space wraps at 2^64, as in the raw functions).
function offsetArgument(op, value, index) {
  if (value === undefined) return 0;
  if (typeof value === 'number' && Number.isInteger(value)) return value;
  throw notAnInteger(op, 'offset', index, value);
}

// A length or a unit size: an integral Number from 0 to `max`.
function countArgument(op, value, index, what, max = Number.MAX_SAFE_INTEGER) {
  if (value === undefined) return 0;
  if (typeof value !== 'number' || !Number.isInteger(value)) {
    throw notAnInteger(op, what, index, value);
  }
  if (value < 0) {
    throw new CheckedRangeError(`${op}: the ${what} (argument ${index}) must not be negative, not ${value}`);
  }
  if (value > max) {
    throw new CheckedRangeError(`${op}: the ${what} (argument ${index}) must be at most ${max}, not ${value}`);
  }
  return value;
}

// Argument 0 must be a Buffer. The raw functions already refuse every
// other value; a Number or BigInt there is the one mistake their message
// does not explain (an address passed where the Buffer goes).
function bufferArgument(op, value) {
  if (typeof value === 'number' || typeof value === 'bigint') {
    throw new CheckedTypeError(
      `${op}: the buffer (argument 0) must be a Buffer, not ${describeValue(value)}; ` +
        'to name memory at an address, pass NULL as the buffer and the address as the offset',
    );
  }
}

module.exports = { offsetArgument, countArgument, bufferArgument };

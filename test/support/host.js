'use strict';
// Messages that come from the host's engine rather than from bytewell, taken
// from the host itself: an exception that bytewell passes through unchanged
// is then compared exactly on every host, whatever its engine's wording.

function thrownBy(fn) {
  try {
    fn();
  } catch (error) {
    return error.message;
  }
  throw new Error('expected the host to throw');
}

// ToNumber (unary plus) of a Symbol and of a BigInt.
const symbolToNumber = thrownBy(() => +Symbol('x'));
const bigintToNumber = thrownBy(() => +1n);

module.exports = { symbolToNumber, bigintToNumber };

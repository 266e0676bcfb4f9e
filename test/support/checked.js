'use strict';
// The suite's checked pass (npm run test:checked) runs every test against
// the checked module object. A test whose point is what the raw mode does
// with invalid input (offsets converted by ToNumber, lengths that wrap, a
// slot of unwritten bytes) passes rawOnly(reason) as its options: it runs
// in the ordinary pass and is skipped, with the reason, in the checked one.
const checkedPass = process.env.BYTEWELL_CHECKED === '1';

function rawOnly(reason) {
  return { skip: checkedPass ? `raw mode only: ${reason}` : false };
}

module.exports = { checkedPass, rawOnly };

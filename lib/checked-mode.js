'use strict';
// Whether BYTEWELL_CHECKED turns checked mode on, read once per thread at
// load. Kept outside lib/checked/ so that deciding loads none of it.
const ON = new Set(['1', 'true', 'yes']);
const OFF = new Set(['', '0', 'false', 'no']);

let decided;

function checkedMode() {
  if (decided !== undefined) return decided;
  const value = process.env.BYTEWELL_CHECKED;
  const word = value === undefined ? '' : value.trim().toLowerCase();
  decided = ON.has(word);
  if (!decided && !OFF.has(word)) {
    process.emitWarning(
      `BYTEWELL_CHECKED=${JSON.stringify(value)} is not understood, so checked mode is off; ` +
        "'1', 'true' or 'yes' turn it on, and '0', 'false', 'no' or empty leave it off",
    );
  }
  return decided;
}

module.exports = { checkedMode };

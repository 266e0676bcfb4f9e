'use strict';
// cdef(text): the types of pasted C declarations, by declared name.
const { Parser } = require('./parse.js');
const { DEFAULT_BITFIELDS, BITFIELD_RULES } = require('../types.js');

// options.bitfields ('sysv', 'arm64' or 'ms') lays bitfields out as another
// platform's compiler would; the default is this platform's.
function cdef(text, options = {}) {
  if (typeof text !== 'string') throw new TypeError('cdef: expected the declarations as a string');
  const { bitfields = DEFAULT_BITFIELDS } = options;
  if (!BITFIELD_RULES.includes(bitfields)) {
    throw new TypeError("cdef: bitfields must be 'sysv', 'arm64' or 'ms'");
  }
  return new Parser(text, { bitfields }).parse();
}

module.exports = { cdef };

'use strict';
// cdef(text): the types of pasted C declarations, by declared name.
const { Parser } = require('./parse.js');
const { DEFAULT_BITFIELDS } = require('../types.js');

// options.bitfields ('sysv' or 'ms') lays bitfields out as another
// platform's compiler would; the default is this platform's.
function cdef(text, options = {}) {
  if (typeof text !== 'string') throw new TypeError('cdef: expected the declarations as a string');
  const { bitfields = DEFAULT_BITFIELDS } = options;
  if (bitfields !== 'sysv' && bitfields !== 'ms') throw new TypeError("cdef: bitfields must be 'sysv' or 'ms'");
  return new Parser(text, { bitfields }).parse();
}

module.exports = { cdef };

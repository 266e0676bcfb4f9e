'use strict';
// cdef(text): the types of C declarations, by declared name, with every
// enum constant and integer macro. The same text and options give the same
// result object again (its types are frozen; the object itself is too).
const { Parser } = require('./parse.js');
const { DEFAULT_BITFIELDS, BITFIELD_RULES } = require('../types.js');

const CACHE_LIMIT = 64;
const caches = new Map(BITFIELD_RULES.map((rules) => [rules, new Map()])); // rules -> text -> result

// options.bitfields ('sysv', 'arm64' or 'ms') lays bitfields out as another
// platform's compiler would; the default is this platform's.
function cdef(text, options = {}) {
  if (typeof text !== 'string') throw new TypeError('cdef: expected the declarations as a string');
  if (options === null || typeof options !== 'object') throw new TypeError('cdef: options must be an object');
  const { bitfields = DEFAULT_BITFIELDS } = options;
  if (!BITFIELD_RULES.includes(bitfields)) {
    throw new TypeError("cdef: bitfields must be 'sysv', 'arm64' or 'ms'");
  }
  const cache = caches.get(bitfields);
  let result = cache.get(text);
  if (result === undefined) {
    result = Object.freeze(new Parser(text, { bitfields }).parse());
    if (cache.size >= CACHE_LIMIT) cache.delete(cache.keys().next().value);
    cache.set(text, result);
  }
  return result;
}

module.exports = { cdef };

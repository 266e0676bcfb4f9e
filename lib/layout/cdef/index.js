'use strict';
// cdef(text): the types of C declarations, by declared name, with every
// enum constant and integer macro, and the declarations skipped. The same
// text and options give the same result object again (its types are
// frozen; the object itself is too).
const { LayoutTypeError } = require('../model/errors.js');
const { Parser } = require('./parse.js');
const { typesFor, BITFIELD_RULES } = require('../model/types.js');

const CACHE_LIMIT = 64;
// constructors of an ABI -> `${bitfield rules} ${strictness}` -> text -> result
const caches = new WeakMap();
const host = typesFor(undefined);

function cacheOf(types, bitfields, strict) {
  let byOptions = caches.get(types);
  if (byOptions === undefined) {
    byOptions = new Map();
    for (const rules of BITFIELD_RULES) {
      for (const strictness of [undefined, true, false]) byOptions.set(`${rules} ${strictness}`, new Map());
    }
    caches.set(types, byOptions);
  }
  return byOptions.get(`${bitfields} ${strict}`);
}
// The host's default cache, which most calls ask for.
const hostDefault = cacheOf(host, host.abi.bitfields, undefined);

// options.target lays the declarations out for another ABI (model/abi.js);
// options.bitfields ('sysv', 'arm64' or 'ms') lays bitfields out as
// another platform's compiler would. The defaults are the target's.
// options.strict: true throws the first error; false skips each
// declaration that cannot be taken and lists it in the result's
// `skipped`. By default, text with line markers (the preprocessor's
// output) is read so, and any other strictly.
function cdef(text, options = {}) {
  if (typeof text !== 'string') throw new LayoutTypeError('cdef: expected the declarations as a string');
  if (options === null || typeof options !== 'object') throw new LayoutTypeError('cdef: options must be an object');
  const { target, bitfields: rules, strict: strictness } = options;
  const defaults = target === undefined && rules === undefined && strictness === undefined;
  if (defaults) {
    const known = hostDefault.get(text);
    if (known !== undefined) return known;
  }
  const types = target === undefined ? host : typesFor(target, 'cdef');
  const { bitfields = types.abi.bitfields, strict } = options;
  if (!BITFIELD_RULES.includes(bitfields)) {
    throw new LayoutTypeError("cdef: bitfields must be 'sysv', 'arm64' or 'ms'");
  }
  if (strict !== undefined && typeof strict !== 'boolean')
    throw new LayoutTypeError('cdef: strict must be true or false');
  const cache = cacheOf(types, bitfields, strict);
  let result = cache === hostDefault && defaults ? undefined : cache.get(text);
  if (result === undefined) {
    result = Object.freeze(new Parser(text, { bitfields, types, strict }).parse());
    if (cache.size >= CACHE_LIMIT) cache.delete(cache.keys().next().value);
    cache.set(text, result);
  }
  return result;
}

module.exports = { cdef };

'use strict';
// bind(headers, options): the types, constants and functions of C headers,
// the functions called through the koffi module handed in. Each function is
// bound to its symbol when first used. The preprocessor's output is kept
// for the process while no header it read has changed, so a second bind of
// the same headers costs no preprocessor run.
const { LayoutTypeError, LibraryError, TargetError } = require('../model/errors.js');
const fs = require('node:fs');
const { preprocess, preprocessorOf } = require('../cdef/include.js');
const { Parser, PROTOTYPES } = require('../cdef/parse.js');
const { typesFor, BITFIELD_RULES } = require('../model/types.js');
const { hostAbi } = require('../model/host.js');
const { macroConstants } = require('./constants.js');
const { signatureOf, typedefOf } = require('./signature.js');
const { Caller } = require('./call.js');

const LIMIT = 16;
const texts = new Map(); // key of the headers and options -> { text, files: [[path, mtimeMs, size]] }
const parses = new Map(); // `${target} ${bitfields}\n${text}` -> parse result

const MARKER = /^# \d+ "((?:[^"\\]|\\.)*)"/gm;

function remember(map, key, value) {
  if (map.size >= LIMIT) map.delete(map.keys().next().value);
  map.set(key, value);
}

function stamp(file) {
  try {
    const stat = fs.statSync(file);
    return `${stat.mtimeMs} ${stat.size}`;
  } catch {
    return null;
  }
}

function preprocessed(headers, options, operation) {
  const key = JSON.stringify([
    headers,
    options.cc,
    options.defines,
    options.includeDirs,
    options.target,
    process.env.CC,
    process.cwd(),
  ]);
  const known = texts.get(key);
  if (known?.files.every(([file, at]) => stamp(file) === at)) return known.text;
  const text = preprocess(headers, options, operation);
  const files = new Set();
  for (const match of text.matchAll(MARKER)) {
    const file = match[1].replace(/\\(.)/g, '$1');
    if (!file.startsWith('<')) files.add(file);
  }
  remember(texts, key, { text, files: [...files].map((file) => [file, stamp(file)]) });
  return text;
}

function parsed(text, options, operation) {
  const types = typesFor(options.target, operation);
  const { bitfields = types.abi.bitfields } = options;
  if (!BITFIELD_RULES.includes(bitfields))
    throw new LayoutTypeError(`${operation}: bitfields must be 'sysv', 'arm64' or 'ms'`);
  const key = `${types.abi.name} ${bitfields}\n${text}`;
  let result = parses.get(key);
  if (result === undefined) {
    result = Object.freeze(new Parser(text, { bitfields, types, strict: false, prototypes: true }).parse());
    remember(parses, key, result);
  }
  return result;
}

function isKoffi(koffi) {
  return (
    koffi !== null &&
    typeof koffi === 'object' &&
    typeof koffi.load === 'function' &&
    typeof koffi.proto === 'function' &&
    typeof koffi.register === 'function'
  );
}

function loadLibrary(koffi, library, operation) {
  if (library !== null && typeof library === 'object' && typeof library.func === 'function') {
    return { library, name: 'the library handed in' };
  }
  if (library !== null && typeof library !== 'string') {
    throw new LayoutTypeError(
      `${operation}: options.library must be a library name or path, null for the process itself, or a library koffi loaded`,
    );
  }
  const name = library === null ? 'the process' : `the library '${library}'`;
  try {
    return { library: koffi.load(library), name };
  } catch (error) {
    throw new LibraryError(`${operation}: could not load ${name}: ${error.message}`);
  }
}

// The skipped declarations of the parse, the functions defined in the
// headers and the macros that are no constants: { name, kind, reason }.
function skippedOf(result, prototypes, macrosSkipped) {
  if (prototypes.skipped === undefined) {
    const list = [];
    for (const entry of result.skipped) {
      list.push({ name: entry.name, kind: 'declaration', reason: entry.message });
    }
    for (const name of prototypes.defined.keys()) {
      list.push({
        name,
        kind: 'function',
        reason: 'the function is defined static in the header, so no library exports it',
      });
    }
    prototypes.skipped = Object.freeze([...list, ...macrosSkipped].map(Object.freeze));
  }
  return prototypes.skipped;
}

function bind(headers, options, layout, operation = 'bind') {
  if (options === null || typeof options !== 'object')
    throw new LayoutTypeError(`${operation}: options must be an object`);
  const { koffi, library } = options;
  if (koffi !== undefined && !isKoffi(koffi)) {
    throw new LayoutTypeError(`${operation}: options.koffi must be the koffi module`);
  }
  if (library !== undefined && koffi === undefined) {
    throw new LayoutTypeError(
      `${operation}: options.koffi, the koffi module, is needed to call into ${String(library)}`,
    );
  }
  const { abi } = preprocessorOf(options, operation);
  const text = preprocessed(headers, options, operation);
  const result = parsed(text, options, operation);
  const prototypes = result[PROTOTYPES];
  const { constants, skipped: macrosSkipped } = macroConstants(result, prototypes);
  const skipped = skippedOf(result, prototypes, macrosSkipped);
  const foreign = abi !== hostAbi();
  // With koffi and no library, the process's own functions.
  const loaded =
    koffi === undefined || foreign ? null : loadLibrary(koffi, library === undefined ? null : library, operation);
  const caller = koffi === undefined ? null : new Caller(koffi, layout);
  return {
    types: result,
    constants,
    functions: functionsOf(prototypes, { caller, loaded, foreign, abi, operation }),
    skipped,
    callback(type, fn) {
      const typedef = typeof type === 'string' ? prototypes.typedefs.get(type) : undefined;
      if (typedef === undefined) {
        throw new LayoutTypeError(
          `${operation} callback: expected the name of a function pointer type of the headers, got ${JSON.stringify(type)}`,
        );
      }
      let c = typedefOf(prototypes.parser, type, typedef);
      if (c.kind === 'pointer') c = c.to;
      if (c.kind !== 'function')
        throw new LayoutTypeError(`${operation} callback: ${type} is no function pointer type`);
      if (caller === null) throw new LayoutTypeError(`${operation} callback: options.koffi is needed for callbacks`);
      return caller.register(c, fn, `${operation} callback ${type}`);
    },
  };
}

function functionsOf(prototypes, state) {
  const names = [...prototypes.functions.keys()];
  return lazyFunctions(names, (name) => signatureOf(prototypes.parser, prototypes.functions.get(name)), state);
}

// An object with a property per name that binds the function when first
// read; `signature(name)` gives its signature.
function lazyFunctions(names, signature, state) {
  const functions = Object.create(null);
  const { caller, loaded, foreign, abi, operation } = state;
  for (const name of names) {
    Object.defineProperty(functions, name, {
      configurable: true,
      enumerable: true,
      get() {
        if (foreign) throw new TargetError(`${name}: bound for ${abi.name}; this process runs on ${hostAbi().name}`);
        if (caller === null || loaded === null) {
          throw new LayoutTypeError(`${name}: ${operation} was given no options.koffi to call it with`);
        }
        const found = signature(name);
        if (found.kind !== 'function') throw new LayoutTypeError(`${name}: is not a function`);
        const bound = caller.bind(loaded.library, loaded.name, name, found);
        Object.defineProperty(functions, name, { value: bound, configurable: true, enumerable: true, writable: false });
        return bound;
      },
    });
  }
  return functions;
}

module.exports = { bind, parsed, lazyFunctions, loadLibrary, isKoffi };

'use strict';
// The bound functions of a module that bytewell-cdef generated: its
// signatures are written in a compact form (see encode in generate.js),
// read back into C types over the module's own layout types when a
// function is first used.
const { LayoutTypeError, TargetError } = require('../model/errors.js');
const { lazyFunctions, loadLibrary, isKoffi } = require('./index.js');
const { Caller } = require('./call.js');
const { hostAbi } = require('../model/host.js');

// A C type of the compact form: { p: primitive name } | { r: name in types }
// | { u: spelling (no layout) } | { ptr: c } | { fn: [result, params,
// variadic, convention] } with params [[name, c], ...].
function decode(form, types, typeOf) {
  if (form.ptr !== undefined) return { kind: 'pointer', to: decode(form.ptr, types, typeOf) };
  if (form.fn !== undefined) {
    const [returns, params, variadic, convention] = form.fn;
    return {
      kind: 'function',
      returns: decode(returns, types, typeOf),
      params: params.map(([name, c]) => ({ name, c: decode(c, types, typeOf) })),
      variadic,
      convention: convention || undefined,
    };
  }
  if (form.r !== undefined) {
    const type = types[form.r];
    return type === undefined
      ? { kind: 'value', type: { kind: 'none', name: form.r }, qualified: false }
      : { kind: 'value', type, qualified: false };
  }
  if (form.u !== undefined) return { kind: 'value', type: { kind: 'none', name: form.u }, qualified: false };
  return { kind: 'value', type: typeOf(form.p), qualified: form.c === 1 };
}

// Whether the process already exports one of these symbols (Node exports
// its own zlib's): then the library is loaded with deep binding, so that
// its calls to its own functions reach its own.
function processHasAny(koffi, names) {
  const own = koffi.load(null);
  return names.slice(0, 16).some((name) => {
    try {
      own.func(name, 'void', []);
      return true;
    } catch {
      return false;
    }
  });
}

function generated(contents, layout) {
  const { module, target, types, constants, signatures, callbacks, skipped, library, koffi, deep } = contents;
  const here = hostAbi().name;
  if (target !== here) {
    throw new TargetError(
      `${module}: generated for ${target}; this process runs on ${here}: generate it again for ${here}`,
    );
  }
  if (!isKoffi(koffi)) throw new LayoutTypeError(`${module}: expected the koffi module`);
  const operation = module;
  const opened =
    deep && process.platform === 'linux' && typeof library === 'string' && processHasAny(koffi, Object.keys(signatures))
      ? koffi.load(library, { deep: true })
      : library;
  const loaded = loadLibrary(koffi, opened, operation);
  if (opened !== library) loaded.name = `the library '${library}'`;
  const caller = new Caller(koffi, layout);
  const c = (form) => decode(form, types, layout.typeOf);
  const functions = lazyFunctions(Object.keys(signatures), (name) => c(signatures[name]), {
    caller,
    loaded,
    foreign: false,
    abi: null,
    operation,
  });
  return {
    types,
    constants,
    functions,
    skipped,
    callback(type, fn) {
      if (typeof type !== 'string' || !Object.hasOwn(callbacks, type)) {
        throw new LayoutTypeError(
          `${module} callback: expected the name of a function pointer type of the headers, got ${JSON.stringify(type)}`,
        );
      }
      return caller.register(c(callbacks[type]), fn, `${module} callback ${type}`);
    },
  };
}

module.exports = { generated };

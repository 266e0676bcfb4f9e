'use strict';
// The parts of the layout API at the edges of memory: addresses and Buffers
// for C, koffi's types, atomics, NULL-terminated arrays, dumps. Each one
// takes every module-object function from its layout context's `core`.
const { createAddressing } = require('./address.js');
const { toKoffi } = require('./koffi.js');
const { createAtomics } = require('./atomics.js');
const { createTerminated } = require('./terminated.js');
const { createDump } = require('./dump.js');

function createEdges(context, typeArgument) {
  const { addressOf, bufferOf, fromAddress } = createAddressing(context);
  return {
    addressOf,
    bufferOf,
    fromAddress,
    toKoffi: (type, koffi) => toKoffi(typeArgument(type, 'toKoffi'), koffi),
    atomics: createAtomics(context),
    terminated: createTerminated(context, typeArgument),
    dump: createDump(context, typeArgument),
  };
}

module.exports = { createEdges };

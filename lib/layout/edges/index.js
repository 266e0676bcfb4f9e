'use strict';
// The parts of the layout API at the edges of memory: addresses and Buffers
// for C, koffi's types, atomics, NULL-terminated arrays, dumps. Each one
// takes every module-object function from `lay.core`.
const { createAddressing } = require('./address.js');
const { toKoffi } = require('./koffi.js');
const { createAtomics } = require('./atomics.js');
const { createTerminated } = require('./terminated.js');
const { createDump } = require('./dump.js');
const { counted } = require('../model/types.js');

function createEdges(lay, typeArgument) {
  const { addressOf, bufferOf, fromAddress } = createAddressing(lay);
  return {
    counted,
    addressOf,
    bufferOf,
    fromAddress,
    toKoffi: (type, koffi) => toKoffi(typeArgument(type, 'toKoffi'), koffi),
    atomics: createAtomics(lay),
    terminated: createTerminated(lay, typeArgument),
    dump: createDump(lay, typeArgument),
  };
}

module.exports = { createEdges };

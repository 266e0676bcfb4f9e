'use strict';
// The ABI a layout is made for. The host's record is made from the module
// object's own sizeof/alignof tables, so that a layout for this process
// agrees with the add-on that reads it; where the add-on cannot load (a
// checkout with no build), the host's record of abi.js serves, and layouts
// need no add-on at all. This is the one place in the layers that loads it.
const { LayoutTypeError } = require('./errors.js');
const { RECORDS, TARGETS, hostName } = require('./abi.js');

let host;

function loadCore() {
  try {
    return { core: require('../../../index.js') };
  } catch (error) {
    return { error };
  }
}

function makeHost() {
  const name = hostName();
  const base = name === undefined ? undefined : RECORDS[name];
  const { core, error } = loadCore();
  if (core === undefined) {
    if (base !== undefined) return base;
    throw error;
  }
  const windows = process.platform === 'win32';
  const charSigned = !(process.platform === 'linux' && /^arm/.test(process.arch));
  const fallback = base || RECORDS[windows ? 'win32-x64' : 'linux-x64'];
  return Object.freeze({
    ...fallback,
    name: name === undefined ? `${process.platform}-${process.arch}` : name,
    sizeof: Object.freeze({ ...core.sizeof }),
    alignof: Object.freeze({ ...core.alignof }),
    charSigned: base === undefined ? charSigned : base.charSigned,
    host: true,
  });
}

function hostAbi() {
  if (host === undefined) host = makeHost();
  return host;
}

const NAMES = TARGETS.map((name) => `'${name}'`).join(', ');

// The record for a `target` option: a name of abi.js, or a record itself;
// undefined is the host. The host's own name gives the host's record.
function abiOf(target, operation) {
  if (target === undefined) return hostAbi();
  if (typeof target === 'string' && Object.hasOwn(RECORDS, target)) {
    return target === hostAbi().name ? hostAbi() : RECORDS[target];
  }
  if (target === hostAbi() || (target !== null && typeof target === 'object' && RECORDS[target.name] === target)) {
    return target === RECORDS[hostAbi().name] ? hostAbi() : target;
  }
  throw new LayoutTypeError(`${operation}: target must be one of ${NAMES}`);
}

module.exports = { hostAbi, abiOf };

'use strict';
// How messages name values and addresses.

function describeValue(value) {
  if (value === null) return 'null';
  switch (typeof value) {
    case 'undefined':
      return 'undefined';
    case 'number':
      return Number.isNaN(value) ? 'NaN' : `the number ${value}`;
    case 'string':
      return `the string ${JSON.stringify(value)}`;
    case 'boolean':
      return String(value);
    case 'bigint':
      return `the BigInt ${value}n`;
    case 'symbol':
      return 'a Symbol';
    case 'function':
      return 'a function';
    default:
      if (Buffer.isBuffer(value)) return 'a Buffer';
      if (ArrayBuffer.isView(value)) return `a ${value.constructor.name}`;
      if (value instanceof ArrayBuffer) return 'an ArrayBuffer';
      return Array.isArray(value) ? 'an array' : 'an object';
  }
}

function bytes(n) {
  return n === 1 ? '1 byte' : `${n} bytes`;
}

// "0x" and the 16 upper-case digits of hexAddress.
function hex(digits) {
  return `0x${digits}`;
}

module.exports = { describeValue, bytes, hex };

'use strict';
// Reading and writing bitfields: `field` is a bitfield entry of a struct's
// fields ({ name, type, offset, bitOffset, bitWidth }), byteOffset where the
// struct starts in `buffer`. Bits count from the lowest bit of the field's
// first byte upwards (little-endian order, as on every supported target).
// Fields of a 64-bit declared type read as BigInt, others as Number, bool
// ones as true/false. A write keeps every bit outside the field.
const { LayoutRangeError, LayoutTypeError } = require('../model/errors.js');

const is64 = (field) => field.type.size === 8;
const isSigned = (field) => field.type.kind !== 'bool' && field.type.signed;

function span(field) {
  return (field.bitOffset + field.bitWidth + 7) >> 3;
}

function readBits(buffer, byteOffset, field) {
  const start = byteOffset + field.offset;
  const width = field.bitWidth;
  const total = field.bitOffset + width;
  if (total <= 32) {
    let word = 0;
    for (let i = span(field) - 1; i >= 0; i--) word = word * 256 + buffer[start + i];
    let value = Math.floor(word / 2 ** field.bitOffset) % 2 ** width;
    if (isSigned(field) && value >= 2 ** (width - 1)) value -= 2 ** width;
    if (field.type.kind === 'bool') return value !== 0;
    return is64(field) ? BigInt(value) : value;
  }
  let word = 0n;
  for (let i = span(field) - 1; i >= 0; i--) word = (word << 8n) | BigInt(buffer[start + i]);
  let value = BigInt.asUintN(width, word >> BigInt(field.bitOffset));
  if (isSigned(field)) value = BigInt.asIntN(width, value);
  if (field.type.kind === 'bool') return value !== 0n;
  return is64(field) ? value : Number(value);
}

// The value as an integer of the field's width (two's complement when
// negative), or a thrown error naming the field.
function encode(field, value, where) {
  const width = field.bitWidth;
  if (field.type.kind === 'bool') {
    if (typeof value !== 'boolean') throw new LayoutTypeError(`${where}: expected a boolean`);
    return value ? 1n : 0n;
  }
  let integer;
  if (typeof value === 'bigint') {
    if (!is64(field)) throw new LayoutTypeError(`${where}: expected a number for ${field.type.name}`);
    integer = value;
  } else if (typeof value === 'number') {
    if (!Number.isInteger(value)) {
      throw new LayoutRangeError(`${where}: ${value} is not an integer`);
    }
    integer = BigInt(value);
  } else {
    const expected = is64(field) ? 'a BigInt or a number' : 'a number';
    throw new LayoutTypeError(`${where}: expected ${expected} for ${field.type.name}`);
  }
  const signed = isSigned(field);
  const min = signed ? -(1n << BigInt(width - 1)) : 0n;
  const max = signed ? (1n << BigInt(width - 1)) - 1n : (1n << BigInt(width)) - 1n;
  if (integer < min || integer > max) {
    throw new LayoutRangeError(
      `${where}: ${value} is out of range for a ${width}-bit ` +
        `${signed ? 'signed' : 'unsigned'} bitfield (${min} to ${max})`,
    );
  }
  return BigInt.asUintN(width, integer);
}

// `where` starts every error message: the operation and the field path.
function writeBits(buffer, byteOffset, field, value, where = `writeBits ${field.name}`) {
  const bits = encode(field, value, where);
  const start = byteOffset + field.offset;
  const total = field.bitOffset + field.bitWidth;
  const bytes = span(field);
  if (total <= 32) {
    let word = 0;
    for (let i = bytes - 1; i >= 0; i--) word = word * 256 + buffer[start + i];
    const mask = (2 ** field.bitWidth - 1) * 2 ** field.bitOffset;
    word = ((word & ~mask) | (Number(bits) * 2 ** field.bitOffset)) >>> 0;
    for (let i = 0; i < bytes; i++, word = Math.floor(word / 256)) buffer[start + i] = word & 0xff;
    return;
  }
  let word = 0n;
  for (let i = bytes - 1; i >= 0; i--) word = (word << 8n) | BigInt(buffer[start + i]);
  const shift = BigInt(field.bitOffset);
  const mask = ((1n << BigInt(field.bitWidth)) - 1n) << shift;
  word = (word & ~mask) | (bits << shift);
  for (let i = 0; i < bytes; i++, word >>= 8n) buffer[start + i] = Number(word & 0xffn);
}

// Throws what writeBits would for `value`, storing nothing.
function checkBits(field, value, where) {
  encode(field, value, where);
}

module.exports = { readBits, writeBits, checkBits };

'use strict';
// The primitive types of one ABI, one shared frozen object each, with the
// sizes and alignments of its record (abi.js). The host's are made from
// the module object's tables (host.js).
const { Type } = require('./type.js');
const { hostAbi } = require('./host.js');

const SPECIFIER = /^(signed|unsigned|short|long|int|char)$/;

// abi record -> its table of primitives
const tables = new WeakMap();

function makeTable(abi) {
  const primitives = new Map();
  const { sizeof, alignof } = abi;

  function define(names, properties) {
    const type = new Type({ name: names[0], fields: [], ...properties }, undefined, undefined, abi);
    for (const name of names) primitives.set(name, type);
    return type;
  }
  const integer = (names, key, signed, endian = 'native') =>
    define(names, { kind: 'int', size: sizeof[key], align: alignof[key], signed, endian });
  const float = (names, key, endian = 'native') =>
    define(names, { kind: 'float', size: sizeof[key], align: alignof[key], endian });

  integer(['char'], 'char', abi.charSigned);
  integer(['signed char'], 'char', true);
  integer(['unsigned char'], 'uchar', false);
  integer(['short'], 'short', true);
  integer(['unsigned short'], 'ushort', false);
  integer(['int'], 'int', true);
  integer(['unsigned int'], 'uint', false);
  integer(['long'], 'long', true);
  integer(['unsigned long'], 'ulong', false);
  integer(['long long'], 'longlong', true);
  integer(['unsigned long long'], 'ulonglong', false);
  define(['bool', '_Bool'], { kind: 'bool', size: sizeof.bool, align: alignof.bool });
  float(['float', 'float32'], 'float');
  float(['double', 'float64'], 'double');

  for (const bits of [8, 16, 32, 64]) {
    integer([`int${bits}_t`, `int${bits}`], `int${bits}`, true);
    integer([`uint${bits}_t`, `uint${bits}`], `uint${bits}`, false);
    if (bits === 8) continue;
    for (const endian of ['le', 'be']) {
      integer([`int${bits}${endian}`], `int${bits}`, true, endian);
      integer([`uint${bits}${endian}`], `uint${bits}`, false, endian);
    }
  }
  for (const endian of ['le', 'be']) {
    float([`float32${endian}`], 'float', endian);
    float([`float64${endian}`], 'double', endian);
  }

  integer(['size_t'], 'size_t', false);
  // ssize_t and ptrdiff_t are the signed integers of size_t's width, and
  // intptr_t/uintptr_t those of a data pointer's width.
  integer(['ssize_t'], 'size_t', true);
  integer(['ptrdiff_t'], 'size_t', true);
  integer(['intptr_t'], 'pointer', true);
  integer(['uintptr_t'], 'pointer', false);
  const wchar = primitives.get(abi.wchar);
  define(['wchar_t'], { kind: 'int', size: wchar.size, align: wchar.align, signed: wchar.signed, endian: 'native' });

  const voidType = define(['void'], { kind: 'void', size: 0, align: 1 });
  // The platform's typedefs of integers; those of pointers ('void*') are
  // the constructors' (types.js).
  const handles = [];
  for (const [name, spelling] of Object.entries(abi.typedefs)) {
    if (spelling === 'void*') handles.push(name);
    else primitives.set(name, primitives.get(spelling));
  }
  // An object slot lives only in this process's memory.
  if (abi.host === true) define(['Object', 'object'], { kind: 'object', size: sizeof.Object, align: alignof.Object });

  // Spellings of the integer types by their specifier words, in any order,
  // as C allows ('long unsigned int', 'short int', 'signed').
  function fromSpecifiers(words) {
    const count = {};
    for (const word of words) count[word] = (count[word] || 0) + 1;
    const has = (word) => count[word] > 0;
    const { signed = 0, unsigned = 0, short = 0, long = 0, int = 0, char = 0 } = count;
    const known = signed + unsigned + short + long + int + char;
    if (known !== words.length || signed + unsigned > 1 || int > 1 || char > 1) return undefined;
    if (char) {
      if (short || long || int) return undefined;
      if (has('unsigned')) return primitives.get('unsigned char');
      return primitives.get(has('signed') ? 'signed char' : 'char');
    }
    if (short && long) return undefined;
    if (short > 1 || long > 2) return undefined;
    const sign = has('unsigned') ? 'unsigned ' : '';
    if (short) return primitives.get(`${sign}short`);
    if (long === 2) return primitives.get(`${sign}long long`);
    if (long === 1) return primitives.get(`${sign}long`);
    return primitives.get(`${sign}int`);
  }

  // A primitive by any of its names: 'int', 'unsigned long', 'long int',
  // 'uint64', 'float64le', 'void'. undefined when there is none.
  function primitive(name) {
    const found = primitives.get(name);
    if (found) return found;
    const words = name.trim().split(/\s+/);
    if (words.length === 1 && !SPECIFIER.test(words[0])) return undefined;
    if (!words.every((word) => SPECIFIER.test(word))) return primitives.get(words.join(' '));
    return fromSpecifiers(words);
  }

  return Object.freeze({ abi, primitives, primitive, fromSpecifiers, voidType, handles: Object.freeze(handles) });
}

// The primitives of an ABI record (the host's by default).
function primitivesOf(abi = hostAbi()) {
  let found = tables.get(abi);
  if (found === undefined) {
    found = makeTable(abi);
    tables.set(abi, found);
  }
  return found;
}

const host = primitivesOf();

module.exports = {
  primitivesOf,
  primitive: host.primitive,
  fromSpecifiers: host.fromSpecifiers,
  primitives: host.primitives,
  voidType: host.voidType,
  PLATFORM_TYPEDEFS: host.abi.typedefs,
  SPECIFIER,
};

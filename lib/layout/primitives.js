'use strict';
// The primitive types, one shared frozen object each, with sizes and
// alignments from the module's own sizeof/alignof tables.
const bytewell = require('../../index.js');
const { Type } = require('./type.js');

const { sizeof, alignof } = bytewell;

const primitives = new Map();
const lazyTypedefs = {}; // platform typedefs of pointer types, made on first use

function define(names, properties) {
  const type = new Type({ name: names[0], fields: [], ...properties });
  for (const name of names) primitives.set(name, type);
  return type;
}

function integer(names, key, signed, endian = 'native') {
  return define(names, { kind: 'int', size: sizeof[key], align: alignof[key], signed, endian });
}

function float(names, key, endian = 'native') {
  return define(names, { kind: 'float', size: sizeof[key], align: alignof[key], endian });
}

// Plain char is unsigned on Linux for Arm; signed on x64 and on Windows.
const charIsSigned = !(process.platform === 'linux' && /^arm/.test(process.arch));
const windows = process.platform === 'win32';

integer(['char'], 'char', charIsSigned);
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
// wchar_t is a UTF-16 unit (unsigned short) on Windows and a 32-bit code
// point elsewhere: int on Linux x64, unsigned int on Linux for Arm.
if (windows) integer(['wchar_t'], 'ushort', false);
else integer(['wchar_t'], 'int', charIsSigned);

const voidType = define(['void'], { kind: 'void', size: 0, align: 1 });
const pointerToVoid = () => require('./types.js').pointer(voidType);

// The platform's common POSIX typedefs, and on Windows its own, so that a
// pasted struct needs no header: each names the type this platform's C
// library gives it. A typedef in the text wins over these.
const arm64 = process.arch === 'arm64';
const PLATFORM_TYPEDEFS = windows ? {
  // mingw-w64 and MSVC on 64-bit Windows.
  time_t: 'long long', off_t: 'long', pid_t: 'long long', mode_t: 'unsigned short', dev_t: 'unsigned int',
  ino_t: 'unsigned short', clock_t: 'long', useconds_t: 'unsigned int', socklen_t: 'int',
  BYTE: 'unsigned char', BOOLEAN: 'unsigned char', CHAR: 'char', UCHAR: 'unsigned char', WCHAR: 'wchar_t',
  WORD: 'unsigned short', SHORT: 'short', USHORT: 'unsigned short', ATOM: 'unsigned short',
  DWORD: 'unsigned long', LONG: 'long', ULONG: 'unsigned long', BOOL: 'int', INT: 'int', UINT: 'unsigned int',
  HRESULT: 'long', NTSTATUS: 'long', DWORD32: 'unsigned int', DWORD64: 'unsigned long long',
  LONGLONG: 'long long', ULONGLONG: 'unsigned long long', LONG64: 'long long', ULONG64: 'unsigned long long',
  INT8: 'signed char', UINT8: 'unsigned char', INT16: 'short', UINT16: 'unsigned short', INT32: 'int',
  UINT32: 'unsigned int', INT64: 'long long', UINT64: 'unsigned long long',
  INT_PTR: 'intptr_t', UINT_PTR: 'uintptr_t', LONG_PTR: 'intptr_t', ULONG_PTR: 'uintptr_t',
  DWORD_PTR: 'uintptr_t', SIZE_T: 'uintptr_t', SSIZE_T: 'intptr_t', WPARAM: 'uintptr_t', LPARAM: 'intptr_t',
  LRESULT: 'intptr_t', SOCKET: 'uintptr_t',
  HANDLE: pointerToVoid, HMODULE: pointerToVoid, HINSTANCE: pointerToVoid, HWND: pointerToVoid,
  HKEY: pointerToVoid, LPVOID: pointerToVoid, PVOID: pointerToVoid, LPCVOID: pointerToVoid,
} : {
  // glibc on Linux, x64 and arm64.
  uid_t: 'unsigned int', gid_t: 'unsigned int', pid_t: 'int', id_t: 'unsigned int', off_t: 'long',
  off64_t: 'long', loff_t: 'long', mode_t: 'unsigned int', time_t: 'long', suseconds_t: 'long',
  useconds_t: 'unsigned int', clock_t: 'long', clockid_t: 'int', key_t: 'int', dev_t: 'unsigned long',
  ino_t: 'unsigned long', ino64_t: 'unsigned long', nlink_t: arm64 ? 'unsigned int' : 'unsigned long',
  blksize_t: arm64 ? 'int' : 'long', blkcnt_t: 'long', blkcnt64_t: 'long', fsblkcnt_t: 'unsigned long',
  fsfilcnt_t: 'unsigned long', rlim_t: 'unsigned long', nfds_t: 'unsigned long', socklen_t: 'unsigned int',
  sa_family_t: 'unsigned short', in_port_t: 'uint16_t', in_addr_t: 'uint32_t', speed_t: 'unsigned int',
  tcflag_t: 'unsigned int', cc_t: 'unsigned char', pthread_t: 'unsigned long',
};
for (const [name, spelling] of Object.entries(PLATFORM_TYPEDEFS)) {
  if (typeof spelling === 'function') {
    let type;
    Object.defineProperty(lazyTypedefs, name, { get: () => type || (type = spelling()), enumerable: true });
  } else {
    primitives.set(name, primitives.get(spelling));
  }
}
define(['Object', 'object'], { kind: 'object', size: sizeof.Object, align: alignof.Object });

// Spellings of the integer types by their specifier words, in any order, as
// C allows ('long unsigned int', 'short int', 'signed').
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

const SPECIFIER = /^(signed|unsigned|short|long|int|char)$/;

// A primitive by any of its names: 'int', 'unsigned long', 'long int',
// 'uint64', 'float64le', 'void'. undefined when there is none.
function primitive(name) {
  const found = primitives.get(name);
  if (found) return found;
  if (Object.prototype.hasOwnProperty.call(lazyTypedefs, name)) return lazyTypedefs[name];
  const words = name.trim().split(/\s+/);
  if (words.length === 1 && !SPECIFIER.test(words[0])) return undefined;
  if (!words.every((word) => SPECIFIER.test(word))) return primitives.get(words.join(' '));
  return fromSpecifiers(words);
}

module.exports = { primitive, fromSpecifiers, primitives, voidType, SPECIFIER, PLATFORM_TYPEDEFS };

'use strict';
// ABI records: what a C compiler for one target decides that layouts
// depend on. Each record is frozen and names
//   name        'linux-x64', 'linux-arm64', 'win32-x64', 'darwin-x64',
//               'darwin-arm64', 'wasm32';
//   triple      the target as clang's --target spells it;
//   sizeof, alignof
//               bytes of the C types, by the keys of the module object's
//               tables (char, short, int, long, longlong, pointer,
//               size_t, bool, float, double, int8 … uint64, Object);
//   charSigned  whether plain char is signed;
//   wchar       the integer type wchar_t is, as a C spelling;
//   sizeType, ptrdiffType, intptrType
//               the C spellings of size_t, ptrdiff_t and intptr_t;
//   bitfields   'sysv', 'arm64' or 'ms' (compute.js);
//   compiler    'gcc' or 'clang', whose rules differ where a bitfield's
//               type is aligned beyond its size (compute.js);
//   longDouble  { size, align } of long double, which the layer lays out
//               as bytes;
//   typedefs    the platform's common typedefs, so that a pasted struct
//               needs no header: name -> C spelling, or 'void*' for a
//               handle;
//   macros      the predefined macros the front end sees.
// The host's record is made from the module object's own tables (host.js);
// these are what those tables hold on each target.

// Sizes and alignments shared by every target here.
const COMMON = {
  int8: 1,
  uint8: 1,
  int16: 2,
  uint16: 2,
  int32: 4,
  uint32: 4,
  int64: 8,
  uint64: 8,
  float: 4,
  double: 8,
  bool: 1,
  char: 1,
  uchar: 1,
  short: 2,
  ushort: 2,
  int: 4,
  uint: 4,
  longlong: 8,
  ulonglong: 8,
};

function table(long, pointer) {
  return Object.freeze({ ...COMMON, long, ulong: long, pointer, size_t: pointer });
}

// An object slot: a pointer-sized reference the add-on keeps, three
// pointers wide (a reference, its environment, a check word).
const objectSlot = (pointer) => ({ size: 3 * pointer, align: pointer });

const GLIBC = {
  uid_t: 'unsigned int',
  gid_t: 'unsigned int',
  pid_t: 'int',
  id_t: 'unsigned int',
  off_t: 'long',
  off64_t: 'long',
  loff_t: 'long',
  mode_t: 'unsigned int',
  time_t: 'long',
  suseconds_t: 'long',
  useconds_t: 'unsigned int',
  clock_t: 'long',
  clockid_t: 'int',
  key_t: 'int',
  dev_t: 'unsigned long',
  ino_t: 'unsigned long',
  ino64_t: 'unsigned long',
  nlink_t: 'unsigned long',
  blksize_t: 'long',
  blkcnt_t: 'long',
  blkcnt64_t: 'long',
  fsblkcnt_t: 'unsigned long',
  fsfilcnt_t: 'unsigned long',
  rlim_t: 'unsigned long',
  nfds_t: 'unsigned long',
  socklen_t: 'unsigned int',
  sa_family_t: 'unsigned short',
  in_port_t: 'uint16_t',
  in_addr_t: 'uint32_t',
  speed_t: 'unsigned int',
  tcflag_t: 'unsigned int',
  cc_t: 'unsigned char',
  pthread_t: 'unsigned long',
};

// mingw-w64 and MSVC on 64-bit Windows.
const WINDOWS = {
  time_t: 'long long',
  off_t: 'long',
  pid_t: 'long long',
  mode_t: 'unsigned short',
  dev_t: 'unsigned int',
  ino_t: 'unsigned short',
  clock_t: 'long',
  useconds_t: 'unsigned int',
  socklen_t: 'int',
  BYTE: 'unsigned char',
  BOOLEAN: 'unsigned char',
  CHAR: 'char',
  UCHAR: 'unsigned char',
  WCHAR: 'wchar_t',
  WORD: 'unsigned short',
  SHORT: 'short',
  USHORT: 'unsigned short',
  ATOM: 'unsigned short',
  DWORD: 'unsigned long',
  LONG: 'long',
  ULONG: 'unsigned long',
  BOOL: 'int',
  INT: 'int',
  UINT: 'unsigned int',
  HRESULT: 'long',
  NTSTATUS: 'long',
  DWORD32: 'unsigned int',
  DWORD64: 'unsigned long long',
  LONGLONG: 'long long',
  ULONGLONG: 'unsigned long long',
  LONG64: 'long long',
  ULONG64: 'unsigned long long',
  INT8: 'signed char',
  UINT8: 'unsigned char',
  INT16: 'short',
  UINT16: 'unsigned short',
  INT32: 'int',
  UINT32: 'unsigned int',
  INT64: 'long long',
  UINT64: 'unsigned long long',
  INT_PTR: 'intptr_t',
  UINT_PTR: 'uintptr_t',
  LONG_PTR: 'intptr_t',
  ULONG_PTR: 'uintptr_t',
  DWORD_PTR: 'uintptr_t',
  SIZE_T: 'uintptr_t',
  SSIZE_T: 'intptr_t',
  WPARAM: 'uintptr_t',
  LPARAM: 'intptr_t',
  LRESULT: 'intptr_t',
  SOCKET: 'uintptr_t',
  HANDLE: 'void*',
  HMODULE: 'void*',
  HINSTANCE: 'void*',
  HWND: 'void*',
  HKEY: 'void*',
  LPVOID: 'void*',
  PVOID: 'void*',
  LPCVOID: 'void*',
};

// The macOS SDK's.
const DARWIN = {
  uid_t: 'unsigned int',
  gid_t: 'unsigned int',
  pid_t: 'int',
  id_t: 'unsigned int',
  off_t: 'long long',
  mode_t: 'unsigned short',
  time_t: 'long',
  suseconds_t: 'int',
  useconds_t: 'unsigned int',
  clock_t: 'unsigned long',
  key_t: 'int',
  dev_t: 'int',
  ino_t: 'unsigned long long',
  ino64_t: 'unsigned long long',
  nlink_t: 'unsigned short',
  blksize_t: 'int',
  blkcnt_t: 'long long',
  fsblkcnt_t: 'unsigned int',
  fsfilcnt_t: 'unsigned int',
  rlim_t: 'unsigned long long',
  nfds_t: 'unsigned int',
  socklen_t: 'unsigned int',
  sa_family_t: 'unsigned char',
  in_port_t: 'uint16_t',
  in_addr_t: 'uint32_t',
  speed_t: 'unsigned long',
  tcflag_t: 'unsigned long',
  cc_t: 'unsigned char',
  pthread_t: 'void*',
};

// WASI's C library.
const WASI = {
  uid_t: 'unsigned int',
  gid_t: 'unsigned int',
  pid_t: 'int',
  id_t: 'unsigned int',
  off_t: 'long long',
  mode_t: 'unsigned int',
  time_t: 'long long',
  suseconds_t: 'long long',
  useconds_t: 'unsigned int',
  clock_t: 'long long',
  clockid_t: 'void*',
  dev_t: 'unsigned long long',
  ino_t: 'unsigned long long',
  nlink_t: 'unsigned long long',
  blksize_t: 'long',
  blkcnt_t: 'long long',
  fsblkcnt_t: 'unsigned long long',
  fsfilcnt_t: 'unsigned long long',
  nfds_t: 'unsigned long',
  socklen_t: 'unsigned int',
  sa_family_t: 'unsigned short',
  in_port_t: 'uint16_t',
  in_addr_t: 'uint32_t',
};

const LP64_MACROS = { __LP64__: 1, _LP64: 1, __SIZEOF_POINTER__: 8, __SIZEOF_LONG__: 8 };

// What most targets here have; each record names what it has otherwise.
const LP64 = {
  long: 8,
  pointer: 8,
  charSigned: true,
  wchar: 'int',
  sizeType: 'unsigned long',
  ptrdiffType: 'long',
  intptrType: 'long',
  bitfields: 'sysv',
  compiler: 'gcc',
  longDouble: { size: 16, align: 16 },
};

function record(differences) {
  const { pointer, long, ...properties } = { ...LP64, ...differences };
  const sizes = table(long, pointer);
  const slot = objectSlot(pointer);
  return Object.freeze({
    ...properties,
    sizeof: Object.freeze({ ...sizes, byte: 1, Object: slot.size }),
    alignof: Object.freeze({ ...sizes, Object: slot.align }),
    typedefs: Object.freeze({ ...properties.typedefs }),
    longDouble: Object.freeze({ ...properties.longDouble }),
    macros: Object.freeze({ __CHAR_BIT__: 8, __SIZEOF_INT__: 4, __SIZEOF_LONG_LONG__: 8, ...properties.macros }),
  });
}

const LINUX_MACROS = { ...LP64_MACROS, __linux__: 1, __unix__: 1, __gnu_linux__: 1, __ELF__: 1 };
const APPLE_MACROS = { ...LP64_MACROS, __APPLE__: 1, __MACH__: 1 };

const RECORDS = {
  'linux-x64': record({
    name: 'linux-x64',
    triple: 'x86_64-linux-gnu',
    typedefs: GLIBC,
    macros: { ...LINUX_MACROS, __x86_64__: 1 },
  }),
  'linux-arm64': record({
    name: 'linux-arm64',
    triple: 'aarch64-linux-gnu',
    charSigned: false,
    wchar: 'unsigned int',
    bitfields: 'arm64',
    typedefs: { ...GLIBC, nlink_t: 'unsigned int', blksize_t: 'int' },
    macros: { ...LINUX_MACROS, __aarch64__: 1, __CHAR_UNSIGNED__: 1 },
  }),
  'win32-x64': record({
    name: 'win32-x64',
    triple: 'x86_64-w64-windows-gnu',
    long: 4,
    wchar: 'unsigned short',
    sizeType: 'unsigned long long',
    ptrdiffType: 'long long',
    intptrType: 'long long',
    bitfields: 'ms',
    typedefs: WINDOWS,
    macros: { _WIN32: 1, _WIN64: 1, __x86_64__: 1, __MINGW64__: 1, __SIZEOF_POINTER__: 8, __SIZEOF_LONG__: 4 },
  }),
  'darwin-x64': record({
    name: 'darwin-x64',
    triple: 'x86_64-apple-darwin',
    compiler: 'clang',
    typedefs: DARWIN,
    macros: { ...APPLE_MACROS, __x86_64__: 1 },
  }),
  // Apple's arm64 lets no unnamed bitfield align a struct (the sysv rule),
  // and its long double is a double.
  'darwin-arm64': record({
    name: 'darwin-arm64',
    triple: 'arm64-apple-darwin',
    compiler: 'clang',
    longDouble: { size: 8, align: 8 },
    typedefs: DARWIN,
    macros: { ...APPLE_MACROS, __aarch64__: 1, __arm64__: 1 },
  }),
  wasm32: record({
    name: 'wasm32',
    triple: 'wasm32-unknown-unknown',
    long: 4,
    pointer: 4,
    compiler: 'clang',
    typedefs: WASI,
    macros: { __wasm__: 1, __wasm32__: 1, _ILP32: 1, __ILP32__: 1, __SIZEOF_POINTER__: 4, __SIZEOF_LONG__: 4 },
  }),
};

const TARGETS = Object.freeze(Object.keys(RECORDS));

// The record of the platform this process runs on, by name, or undefined.
function hostName(platform = process.platform, arch = process.arch) {
  const name = `${platform}-${arch}`;
  return Object.hasOwn(RECORDS, name) ? name : undefined;
}

module.exports = { RECORDS, TARGETS, hostName };

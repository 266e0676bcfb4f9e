'use strict';
// Memory the mapping list calls readable where a load faults, and memory a
// load reads where process_vm_readv cannot: pages past the end of a
// truncated file, guard markers (MADV_GUARD_INSTALL), memfd_secret.
//   node checked-probe-attacks.js checked [sandboxed]   every case through
//       bytewell/checked (under a seccomp filter that forbids the probe's
//       system calls with "sandboxed"): each raises its error or gives the
//       raw result; prints one line per case.
//   node checked-probe-attacks.js raw NAME   the case NAME through the raw
//       module: prints what it returned (or dies of its signal).
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const koffi = require('koffi');
const { forbidProbeCalls } = require('../support/seccomp');

const [mode, only] = process.argv.slice(2);
const root = process.env.BYTEWELL_ROOT || path.join(__dirname, '..', '..');
const raw = require(root);
const b = mode === 'checked' ? require(path.join(root, 'lib', 'checked')) : raw;

const libc = koffi.load('libc.so.6');
const mmap = libc.func('uintptr_t mmap(uintptr_t addr, size_t len, int prot, int flags, int fd, intptr_t off)');
const madvise = libc.func('int madvise(uintptr_t addr, size_t len, int advice)');
const syscall = libc.func('long syscall(long number, long a)');
const ftruncate = libc.func('int ftruncate(int fd, long length)');
const PAGE = 4096;
const SHARED = 1;
const MADV_GUARD_INSTALL = 102;
const hex = (n) => `0x${n.toString(16).toUpperCase().padStart(16, '0')}`;
const notReadable = (op, width, at, some) => ({
  name: 'RangeError',
  message: `${op}: ${width} bytes at ${hex(at)} are not mapped readable${some === undefined ? '' : ` (only the first ${some} bytes are)`}`,
});

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-probe-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

// `pages` pages of a file filled with `byte`, mapped shared, then the file
// cut to `kept` bytes.
function truncatedFile(pages, kept, byte) {
  const file = path.join(dir, `f${Math.random().toString(36).slice(2)}`);
  fs.writeFileSync(file, Buffer.alloc(pages * PAGE, byte));
  const fd = fs.openSync(file, 'r+');
  const at = Number(mmap(0, pages * PAGE, 3, SHARED, fd, 0));
  fs.ftruncateSync(fd, kept);
  return at;
}

// `pages` anonymous pages with a guard marker on page `guarded`, or null
// where the kernel has no guard markers.
function guarded(pages, guardedPage) {
  const at = Number(mmap(0, pages * PAGE, 3, 0x22, -1, 0));
  raw._reinterpret(raw.NULL, pages * PAGE, at).fill(0x47);
  return madvise(at + guardedPage * PAGE, PAGE, MADV_GUARD_INSTALL) === 0 ? at : null;
}
const guardsSkip = guarded(1, 0) === null && 'the kernel has no guard markers (MADV_GUARD_INSTALL)';

// `pages` pages of memfd_secret memory holding `text` at its start, its
// object cut to `kept` bytes; null where the kernel refuses memfd_secret.
function secret(pages, kept, text) {
  const fd = syscall(447, 0);
  if (fd < 0) return null;
  assert.strictEqual(ftruncate(fd, kept), 0);
  const at = Number(mmap(0, pages * PAGE, 3, SHARED, fd, 0));
  if (at === 2 ** 64 - 1 || at > 2 ** 53) return null;
  raw._reinterpret(raw.NULL, text.length, at).write(text, 'latin1');
  return at;
}
const secretSkip =
  process.arch !== 'x64'
    ? 'the memfd_secret number is the x64 one'
    : secret(1, PAGE, '') === null && 'the kernel refuses memfd_secret (secretmem.enable=0 or no support)';

// [name, skip, setup returning [call, expected]]; expected is an error to
// raise, or { returns } for a call whose raw result checked mode must give.
const cases = [
  [
    'readInt64 on a page past the end of a truncated file',
    false,
    () => {
      const at = truncatedFile(4, PAGE, 1);
      return [() => b.readInt64(b.NULL, at + 2 * PAGE), notReadable('readInt64', 8, at + 2 * PAGE)];
    },
  ],
  [
    'reinterpret of 200 pages of a file truncated to 100, then its last byte',
    false,
    () => {
      const at = truncatedFile(200, 100 * PAGE, 1);
      return [
        () => b._reinterpret(b.NULL, 200 * PAGE, at)[200 * PAGE - 1],
        notReadable('reinterpret', 200 * PAGE, at, 100 * PAGE),
      ];
    },
  ],
  [
    'readCString running into the end of a truncated file',
    false,
    () => {
      const at = truncatedFile(4, 2 * PAGE, 0x41);
      return [
        () => b.readCString(b.NULL, at),
        {
          name: 'RangeError',
          message: `readCString: the string at ${hex(at)} reaches memory that is not mapped readable 8192 bytes on, before a terminating zero byte`,
        },
      ];
    },
  ],
  [
    'readInt64 on a guard marker',
    guardsSkip,
    () => {
      const at = guarded(4, 2);
      return [() => b.readInt64(b.NULL, at + 2 * PAGE), notReadable('readInt64', 8, at + 2 * PAGE)];
    },
  ],
  [
    'reinterpret of 200 pages with a guard marker on page 150, then a byte there',
    guardsSkip,
    () => {
      const at = guarded(200, 150);
      return [
        () => b._reinterpret(b.NULL, 200 * PAGE, at)[150 * PAGE],
        notReadable('reinterpret', 200 * PAGE, at, 150 * PAGE),
      ];
    },
  ],
  [
    'reinterpretUntilZeros running into a guard marker',
    guardsSkip,
    () => {
      const at = guarded(4, 1);
      return [
        () => b._reinterpretUntilZeros(b.NULL, 4, at),
        {
          name: 'RangeError',
          message: `reinterpretUntilZeros: the memory at ${hex(at)} reaches memory that is not mapped readable 4096 bytes on, before a terminating unit of 4 bytes of zeros`,
        },
      ];
    },
  ],
  [
    'readCString of memfd_secret memory',
    secretSkip,
    () => {
      const at = secret(1, PAGE, 'kept secret\0');
      return [() => b.readCString(b.NULL, at), { returns: 'kept secret' }];
    },
  ],
  [
    'reinterpretUntilZeros of memfd_secret memory',
    secretSkip,
    () => {
      const at = secret(1, PAGE, 'abcd\0\0\0\0');
      return [() => b._reinterpretUntilZeros(b.NULL, 4, at).length, { returns: 4 }];
    },
  ],
  [
    'readInt64 past the end of a memfd_secret object',
    secretSkip,
    () => {
      const at = secret(2, PAGE, '');
      return [() => b.readInt64(b.NULL, at + PAGE), notReadable('readInt64', 8, at + PAGE)];
    },
  ],
  [
    'reinterpret of 100 pages of memfd_secret memory cut to 70, then its last byte',
    secretSkip,
    () => {
      const at = secret(100, 70 * PAGE, '');
      return [
        () => b._reinterpret(b.NULL, 100 * PAGE, at)[100 * PAGE - 1],
        notReadable('reinterpret', 100 * PAGE, at, 70 * PAGE),
      ];
    },
  ],
];

function main() {
  if (mode === 'raw') {
    const [, skip, setup] = cases.find(([name]) => name === only);
    if (skip) {
      console.log(`skipped, ${skip}`);
      return;
    }
    const [call] = setup();
    console.log(`returned ${JSON.stringify(call())}`);
    return;
  }
  const made = cases.map(([name, skip, setup]) => [name, skip, skip ? null : setup()]);
  if (only === 'sandboxed') forbidProbeCalls(libc, raw);
  for (const [name, skip, made_] of made) {
    if (skip) {
      console.log(`${name}: skipped, ${skip}`);
      continue;
    }
    const [call, expected] = made_;
    if (Object.hasOwn(expected, 'returns')) {
      assert.strictEqual(call(), expected.returns, name);
      console.log(`${name}: returned`);
    } else {
      assert.throws(call, expected, name);
      console.log(`${name}: ${expected.name}`);
    }
  }
  const { loadProbe } = require(path.join(root, 'lib', 'checked', 'probe'));
  console.log(`methods: ${JSON.stringify(loadProbe().methods())}`);
}

main();

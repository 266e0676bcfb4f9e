'use strict';
// A seccomp filter for the probe's fallbacks, installed in the calling
// (child) process through koffi: `libc` is koffi's libc, `raw` the raw
// module (for the filter's address).
const assert = require('node:assert');

// seccomp: EPERM for process_vm_readv and for futex with
// FUTEX_CMP_REQUEUE_PRIVATE (132) or FUTEX_WAKE_OP_PRIVATE (133), on the
// main thread (and the threads it starts from then on).
function forbidProbeCalls(libc, raw) {
  const numbers = { readv: 310, futex: 202 }; // linux-x64
  const prctl = libc.func('int prctl(int option, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5)');
  const LD = 0x20;
  const JEQ = 0x15;
  const RET = 0x06;
  const program = [
    [LD, 0, 0, 0], // the system call number
    [JEQ, 5, 0, numbers.readv], // -> EPERM
    [JEQ, 0, 3, numbers.futex], // not futex -> ALLOW
    [LD, 0, 0, 24], // the operation, argument 1
    [JEQ, 2, 0, 132], // -> EPERM
    [JEQ, 1, 0, 133], // -> EPERM
    [RET, 0, 0, 0x7fff0000], // ALLOW
    [RET, 0, 0, 0x00050000 | 1], // ERRNO(EPERM)
  ];
  const filter = Buffer.alloc(8 * program.length);
  program.forEach(([code, jt, jf, k], i) => {
    filter.writeUInt16LE(code, 8 * i);
    filter[8 * i + 2] = jt;
    filter[8 * i + 3] = jf;
    filter.writeUInt32LE(k, 8 * i + 4);
  });
  const fprog = Buffer.alloc(16);
  fprog.writeUInt16LE(program.length, 0);
  fprog.writeBigUInt64LE(BigInt(raw.address(filter)), 8);
  assert.strictEqual(prctl(38, 1, 0, 0, 0), 0, 'PR_SET_NO_NEW_PRIVS');
  assert.strictEqual(prctl(22, 2, raw.address(fprog), 0, 0), 0, 'PR_SET_SECCOMP');
}

module.exports = { forbidProbeCalls };

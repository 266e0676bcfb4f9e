'use strict';
// Running linux-arm64 programs on this x64 machine: Debian's qemu-user
// (qemu-aarch64) with the arm64 libraries of Debian's cross toolchain
// (QEMU_LD_PREFIX). An arm64 Node starts child processes of its own
// (process.execPath), so arm64 executables must start under qemu by
// themselves: that is the kernel's binfmt_misc, registered here for qemu
// when it is missing and this runs as root.
const fs = require('node:fs');
const path = require('node:path');

const QEMU = '/usr/bin/qemu-aarch64';
const QEMU_LD_PREFIX = '/usr/aarch64-linux-gnu';
const BINFMT = '/proc/sys/fs/binfmt_misc';
// The ELF header of an arm64 executable, as binfmt_misc matches it.
const MAGIC = '7f454c460201010000000000000000000200b700';
const REGISTER =
  ':bytewell-qemu-aarch64:M::' +
  '\\x7fELF\\x02\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\xb7\\x00:' +
  '\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:' +
  `${QEMU}:F`;

function registered() {
  if (!fs.existsSync(path.join(BINFMT, 'register'))) return false;
  return fs.readdirSync(BINFMT).some((name) => {
    if (name === 'register' || name === 'status') return false;
    const entry = fs.readFileSync(path.join(BINFMT, name), 'utf8');
    return /^enabled$/m.test(entry) && entry.includes(`magic ${MAGIC}`);
  });
}

// Throws, saying what to do, when arm64 programs cannot be run here.
function enableQemu() {
  if (!fs.existsSync(QEMU)) {
    throw new Error(`${QEMU} is missing (Debian: apt-get install qemu-user)`);
  }
  if (!fs.existsSync(path.join(QEMU_LD_PREFIX, 'lib', 'ld-linux-aarch64.so.1'))) {
    throw new Error(
      `${QEMU_LD_PREFIX} has no arm64 C library (Debian: apt-get install g++-aarch64-linux-gnu brings it)`,
    );
  }
  if (registered()) return;
  if (process.getuid?.() !== 0) {
    throw new Error(
      'arm64 executables do not start under qemu-aarch64 by themselves: ' +
        `binfmt_misc has no entry for them, and only root can add one (${BINFMT}/register)`,
    );
  }
  if (!fs.existsSync(path.join(BINFMT, 'register'))) {
    const { spawnSync } = require('node:child_process');
    spawnSync('mount', ['-t', 'binfmt_misc', 'binfmt_misc', BINFMT], { stdio: 'inherit' });
  }
  fs.writeFileSync(path.join(BINFMT, 'register'), REGISTER);
  if (!registered()) throw new Error('registering qemu-aarch64 with binfmt_misc failed');
}

module.exports = { enableQemu, QEMU_LD_PREFIX };

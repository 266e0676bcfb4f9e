'use strict';
// What a Linux .node asks of the system it loads on: the libraries it
// names (DT_NEEDED) and the symbol versions it needs from them
// (.gnu.version_r), read from the ELF file itself, for either byte order's
// 64-bit targets (x64 and arm64 are both little-endian).
//   node scripts/elf-needs.js file.node...   prints them, and fails on any
//                                            need that checkNeeds refuses
const fs = require('node:fs');

const SHT_DYNAMIC = 6;
const SHT_GNU_VERNEED = 0x6ffffffe;
const DT_NEEDED = 1;

// The newest glibc symbol version a prebuild may need: glibc 2.17 is the
// oldest that the supported distributions still ship (x64 and arm64).
const GLIBC_LIMIT = [2, 17];

function readElfNeeds(file) {
  const elf = fs.readFileSync(file);
  if (elf.toString('latin1', 0, 4) !== '\x7fELF' || elf[4] !== 2 || elf[5] !== 1) {
    throw new Error(`${file}: not a 64-bit little-endian ELF file`);
  }
  const shoff = Number(elf.readBigUInt64LE(0x28));
  const shentsize = elf.readUInt16LE(0x3a);
  const shnum = elf.readUInt16LE(0x3c);
  const sections = [];
  for (let i = 0; i < shnum; i++) {
    const at = shoff + i * shentsize;
    sections.push({
      type: elf.readUInt32LE(at + 4),
      offset: Number(elf.readBigUInt64LE(at + 0x18)),
      size: Number(elf.readBigUInt64LE(at + 0x20)),
      link: elf.readUInt32LE(at + 0x28),
      info: elf.readUInt32LE(at + 0x2c),
    });
  }
  const string = (table, index) => {
    const start = sections[table].offset + index;
    return elf.toString('latin1', start, elf.indexOf(0, start));
  };

  const libraries = [];
  for (const section of sections.filter((s) => s.type === SHT_DYNAMIC)) {
    for (let at = section.offset; at < section.offset + section.size; at += 16) {
      const tag = elf.readBigInt64LE(at);
      if (tag === 0n) break;
      if (tag === BigInt(DT_NEEDED)) {
        libraries.push(string(section.link, Number(elf.readBigUInt64LE(at + 8))));
      }
    }
  }
  const versions = [];
  for (const section of sections.filter((s) => s.type === SHT_GNU_VERNEED)) {
    let need = section.offset;
    for (let n = 0; n < section.info; n++) {
      const from = string(section.link, elf.readUInt32LE(need + 4));
      let aux = need + elf.readUInt32LE(need + 8);
      for (let k = elf.readUInt16LE(need + 2); k > 0; k--) {
        versions.push({ library: from, version: string(section.link, elf.readUInt32LE(aux + 8)) });
        const next = elf.readUInt32LE(aux + 12);
        if (next === 0) break;
        aux += next;
      }
      const next = elf.readUInt32LE(need + 12);
      if (next === 0) break;
      need += next;
    }
  }
  return { libraries, versions };
}

// The needs a prebuild must not have: the C++ runtime at all, a GLIBCXX_ or
// CXXABI_ version, a glibc version above GLIBC_LIMIT, a libgcc_s version
// above GCC_4.2.0 (the unwinder's, in every GCC since 4.2).
function refusedNeeds({ libraries, versions }) {
  const refused = [];
  for (const library of libraries) {
    if (/^libstdc\+\+\.so/.test(library)) refused.push(`needs ${library}`);
  }
  for (const { library, version } of versions) {
    if (/^(GLIBCXX|CXXABI)_/.test(version)) {
      refused.push(`needs ${version} (${library})`);
      continue;
    }
    if (/^GCC_/.test(version) && !/^GCC_(3\.[0-4](\.\d+)?|4\.[0-2]\.0)$/.test(version)) {
      refused.push(`needs ${version} (${library}), newer than GCC_4.2.0`);
      continue;
    }
    const glibc = /^GLIBC_(\d+)\.(\d+)/.exec(version);
    if (glibc) {
      const [major, minor] = [Number(glibc[1]), Number(glibc[2])];
      if (major > GLIBC_LIMIT[0] || (major === GLIBC_LIMIT[0] && minor > GLIBC_LIMIT[1])) {
        refused.push(`needs ${version} (${library}), newer than GLIBC_${GLIBC_LIMIT.join('.')}`);
      }
    }
  }
  return refused;
}

// The newest glibc version a file needs, as text ('GLIBC_2.14'), or null.
function newestGlibc({ versions }) {
  const numbers = (text) => text.slice('GLIBC_'.length).split('.').map(Number);
  const newer = (a, b) => {
    for (let i = 0; i < Math.max(a.length, b.length); i++) {
      if ((a[i] || 0) !== (b[i] || 0)) return (a[i] || 0) > (b[i] || 0);
    }
    return false;
  };
  let newest = null;
  for (const { version } of versions) {
    if (!/^GLIBC_\d+(\.\d+)*$/.test(version)) continue;
    if (!newest || newer(numbers(version), numbers(newest))) newest = version;
  }
  return newest;
}

module.exports = { readElfNeeds, refusedNeeds, newestGlibc, GLIBC_LIMIT };

if (require.main === module) {
  let failed = false;
  for (const file of process.argv.slice(2)) {
    const needs = readElfNeeds(file);
    const refused = refusedNeeds(needs);
    console.log(
      `${file}: ${needs.libraries.join(', ')}; newest glibc ${newestGlibc(needs)}` +
        (refused.length ? `\n  ${refused.join('\n  ')}` : ''),
    );
    failed = failed || refused.length > 0;
  }
  process.exitCode = failed ? 1 : 0;
}

'use strict';
// The C compiler is the oracle of every layout: a C program built here from
// test/layout/corpus.h prints sizeof, _Alignof and offsetof of each declared
// name and member, and the bytes of every bitfield after storing known
// values; the layer must say the same, for the types cdef makes of the same
// text and for those the JavaScript constructors build. The bitfield rules
// of the other platform are checked too (gcc's -mms-bitfields is what
// mingw-w64 does by default); the win-x64 run under wine is
// scripts/windows-layout.js.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { cdef } = require('../lib/layout/cdef/index.js');
const { cProgram, layerReport, differences } = require('./layout/oracle.js');
const { constructed } = require('./layout/constructed.js');

const corpusFile = path.join(__dirname, 'layout', 'corpus.h');
const corpus = fs.readFileSync(corpusFile, 'utf8');
const CORPUS_INCLUDES = ['<stdint.h>', '<stddef.h>', '<sys/types.h>', `"${corpusFile}"`];
const SYSTEM_INCLUDES = ['<stdint.h>', '<stddef.h>', '<sys/types.h>', '<time.h>', '<sys/time.h>',
  '<sys/stat.h>', '<sys/uio.h>', '<sys/socket.h>', '<pwd.h>', '<grp.h>', '<sys/utsname.h>',
  '<dirent.h>', '<netinet/in.h>', '<netdb.h>', '<poll.h>', '<sys/resource.h>', '<fcntl.h>',
  '<sys/ioctl.h>'];
const systemFile = path.join(__dirname, 'layout', `system-${process.platform}-${process.arch}.h`);

// gcc must be there and build for this machine's architecture.
function compilerSkip() {
  const machine = spawnSync('gcc', ['-dumpmachine'], { encoding: 'utf8' });
  if (machine.error || machine.status !== 0) return 'gcc is not installed';
  const arch = { x64: 'x86_64', arm64: 'aarch64' }[process.arch];
  if (!arch || !machine.stdout.startsWith(`${arch}-`)) {
    return `gcc builds for ${machine.stdout.trim()}, not for this ${process.arch} machine`;
  }
  return false;
}
const skip = process.platform === 'win32' ? 'the win-x64 run is scripts/windows-layout.js' : compilerSkip();

const workDir = skip ? null : fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-layout-'));
test.after(() => workDir && fs.rmSync(workDir, { recursive: true, force: true }));

// What the compiler says of `types`, built with `flags`.
function compilerReport(name, types, includes, flags = []) {
  const source = path.join(workDir, `${name}.c`);
  const program = path.join(workDir, name);
  const output = path.join(workDir, `${name}.json`);
  fs.writeFileSync(source, `#define _GNU_SOURCE\n${cProgram(types, includes)}`);
  const build = spawnSync('gcc', ['-std=gnu11', '-w', ...flags, '-o', program, source], { encoding: 'utf8' });
  assert.strictEqual(build.status, 0, `gcc failed on ${source}:\n${build.stderr}`);
  const run = spawnSync(program, [output], { encoding: 'utf8' });
  assert.strictEqual(run.status, 0, `${program} failed: ${run.stderr}`);
  return JSON.parse(fs.readFileSync(output, 'utf8'));
}

for (const [rules, flags] of [['sysv', []], ['ms', ['-mms-bitfields']]]) {
  test(`cdef and the constructors lay the corpus out as gcc ${flags.join(' ') || 'does'}`, { skip }, () => {
    const types = cdef(corpus, { bitfields: rules });
    assert.ok(Object.keys(types).length >= 30);
    const compiler = compilerReport(`corpus-${rules}`, types, CORPUS_INCLUDES, flags);
    assert.deepStrictEqual(Object.keys(compiler), Object.keys(types));
    assert.deepStrictEqual(differences(compiler, layerReport(types)), []);
    const built = constructed(rules);
    assert.deepStrictEqual(differences(compiler, layerReport(built)), []);
  });
}

test('cdef lays the system structs out as the system headers do', {
  skip: skip || (!fs.existsSync(systemFile) && `no mirror of the system structs for ${process.platform}-${process.arch}`),
}, () => {
  const types = cdef(fs.readFileSync(systemFile, 'utf8'));
  for (const name of ['struct tm', 'struct stat', 'struct timespec', 'struct sockaddr_in6',
    'struct addrinfo', 'struct passwd', 'struct iovec', 'struct utsname', 'struct dirent']) {
    assert.ok(types[name], name);
  }
  const compiler = compilerReport('system', types, SYSTEM_INCLUDES);
  assert.deepStrictEqual(differences(compiler, layerReport(types)), []);
});

test('the oracle sees a layout that differs from the compiler', { skip }, () => {
  // The corpus's struct mixed_bits laid out with the other platform's rules.
  const text = 'struct mixed_bits { char c; int x : 4; short s : 9; int y : 20; long long z : 40; char after; };';
  const right = cdef(text, { bitfields: 'sysv' });
  const compiler = compilerReport('wrong', right, CORPUS_INCLUDES);
  const wrong = cdef(text, { bitfields: 'ms' });
  const found = differences(compiler, layerReport(wrong));
  assert.strictEqual(found.length, 1);
  assert.match(found[0], /^struct mixed_bits:\n {2}compiler \{"size":16,/);
});

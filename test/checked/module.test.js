'use strict';
// bytewell/checked: the mistakes of test/programs/checked-mistakes.js raise
// instead of crashing (and the same calls through the raw module still do
// what they did), the checked object is the raw one's twin, and the probe
// is loaded only in checked mode.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runNode, assertCleanExit, describe } = require('../support/child');

const mistakes = path.join(__dirname, '..', 'programs', 'checked-mistakes.js');
const linux = process.platform === 'linux' && ['x64', 'arm64'].includes(process.arch);
const onLinux = { skip: !linux && 'the mistakes are made in pages from Linux mmap' };
const RAW = { BYTEWELL_CHECKED: '' };

test('every mistake raises its error in checked mode, writing nothing', onLinux, async (t) => {
  const result = await runNode({ file: mistakes, args: ['checked'], flags: ['--expose-gc'], env: RAW });
  assertCleanExit(result, 'checked-mistakes');
  assert.match(result.stdout, /^methods: {"read":"futex","write":"futex","scan":"process_vm_readv"}$/m);
  t.diagnostic(result.stdout.trim());
});

// The filter names x64 system call numbers; under an emulator the kernel's
// numbers are the host's, so it is installed on x64 alone.
const sandboxable = { skip: !(linux && process.arch === 'x64') && 'the seccomp filter is written for linux-x64' };

test(
  "where a sandbox forbids the probe's calls, a pipe (and for writing the mapping list) gives the same answers",
  sandboxable,
  async () => {
    const result = await runNode({
      file: mistakes,
      args: ['checked', 'sandboxed'],
      flags: ['--expose-gc'],
      env: RAW,
    });
    assertCleanExit(result, 'checked-mistakes under seccomp');
    assert.match(
      result.stdout,
      /^methods: {"read":"write\(\) to a pipe","write":"\/proc\/self\/maps and write\(\) to a pipe","scan":"write\(\) to a pipe"}$/m,
    );
  },
);

// Under the sanitizer run the raw mode's out-of-bounds accesses are what
// AddressSanitizer reports (and counts against the run), before any signal.
const rawCrashes = process.env.BYTEWELL_SANITIZER_RUN
  ? { skip: "AddressSanitizer reports the raw mode's out-of-bounds accesses itself" }
  : onLinux;

test('the same mistakes through the raw module still crash or pass silently', rawCrashes, async () => {
  const cases = [
    ['readCString at NULL + 8', { signal: 'SIGSEGV' }],
    ['readInt64 at NULL + 8', { signal: 'SIGSEGV' }],
    ['writeInt64 into read-only memory', { signal: 'SIGSEGV' }],
    ['reading the memory of an exited worker', { signal: 'SIGSEGV' }],
    ['readCString into an unmapped page', { signal: 'SIGSEGV' }],
    ['readInt64 on a 4-byte Buffer', { stdout: /^returned -?\d+\n$/ }],
    ['following a pointer to a collected Buffer', { stdout: /^returned a Buffer of 64\n$/ }],
    ["the offset 'abc'", { stdout: /^returned 1229782938247303441\n$/ }],
    [
      'a slot of unwritten bytes, read',
      { stdout: /^threw Error: readObject: Object slot belongs to another environment\n$/ },
    ],
  ];
  const results = await Promise.all(
    cases.map(([name]) =>
      runNode({
        file: mistakes,
        args: ['raw', name],
        flags: ['--expose-gc'],
        env: RAW,
      }),
    ),
  );
  cases.forEach(([name, expected], i) => {
    const result = results[i];
    // The program skips a case whose memory is not as the case needs it (an
    // allocator that kept an exited worker's memory mapped), as it does in
    // checked mode.
    if (/^skipped, /.test(result.stdout)) {
      assertCleanExit(result, name);
    } else if (expected.signal) {
      assert.strictEqual(result.signal, expected.signal, `${name}: ${describe(result)}`);
    } else {
      assertCleanExit(result, name);
      assert.match(result.stdout, expected.stdout, name);
    }
  });
});

test('the checked object has the raw keys in the raw order, the same values, and wraps without patching', () => {
  const raw = require('../..');
  const before = Object.entries(raw);
  const checked = require('../../lib/checked');
  assert.strictEqual(require('../../lib/checked'), checked);
  assert.deepStrictEqual(Object.entries(raw), before, 'the raw module object is unchanged');
  if (raw === checked) return; // the checked pass: require('bytewell') is checked already
  assert.deepStrictEqual(Object.keys(checked), Object.keys(raw));
  for (const [key, value] of Object.entries(raw)) {
    if (typeof value === 'function') {
      assert.notStrictEqual(checked[key], value, key);
      assert.strictEqual(checked[key].name, '', key);
      assert.strictEqual(checked[key].length, value.length, key);
    } else {
      assert.strictEqual(checked[key], value, key);
    }
  }
});

test('BYTEWELL_CHECKED=1 makes require of bytewell the checked object; unset, nothing of checked mode is loaded', async () => {
  const file = path.join(__dirname, '..', 'programs', 'checked-switch.js');
  const runs = await Promise.all([
    runNode({ file, env: RAW }),
    runNode({ file, args: ['import'], env: RAW }),
    runNode({ file, args: ['import'], env: { BYTEWELL_CHECKED: '1' } }),
  ]);
  for (const run of runs) assertCleanExit(run, 'checked-switch');
  assert.deepStrictEqual(
    runs.map((run) => JSON.parse(run.stdout)),
    [
      { loadedBeforeImport: false },
      { loadedBeforeImport: false, checked: false, esm: true },
      { loadedBeforeImport: true, checked: true, esm: true },
    ],
  );
});

test('BYTEWELL_CHECKED: 1, true and yes turn checked mode on for bytewell and bytewell/layout; 0, false, no and empty leave it off; anything else warns once', async () => {
  const file = path.join(__dirname, '..', 'programs', 'checked-environment.js');
  const cases = [
    ['1', true],
    ['true', true],
    ['yes', true],
    ['TRUE', true],
    ['0', false],
    ['false', false],
    ['no', false],
    ['', false],
    ['on', null],
    ['2', null],
  ];
  const runs = await Promise.all(cases.map(([value]) => runNode({ file, env: { BYTEWELL_CHECKED: value } })));
  for (const [i, [value, on]] of cases.entries()) {
    assertCleanExit(runs[i], `BYTEWELL_CHECKED=${value}`);
    const seen = JSON.parse(runs[i].stdout);
    assert.strictEqual(seen.checked, on === true, `BYTEWELL_CHECKED=${value}`);
    assert.strictEqual(seen.layoutChecked, on === true, `BYTEWELL_CHECKED=${value}`);
    if (on !== null) {
      assert.deepStrictEqual(seen.warnings, [], `BYTEWELL_CHECKED=${value}`);
      continue;
    }
    assert.deepStrictEqual(seen.warnings, [
      `BYTEWELL_CHECKED=${JSON.stringify(value)} is not understood, so checked mode is off; ` +
        "'1', 'true' or 'yes' turn it on, and '0', 'false', 'no' or empty leave it off",
    ]);
  }
});

test('the write probe changes nothing, even while another thread writes the same word', async () => {
  const { loadProbe } = require('../../lib/checked/probe');
  const { address } = require('../..');
  const { Worker } = require('node:worker_threads');
  const probe = loadProbe();
  const counter = new Int32Array(new SharedArrayBuffer(8));
  const at = address(Buffer.from(counter.buffer));
  const ROUNDS = 200000;
  const worker = new Worker(
    `
    const { workerData } = require('node:worker_threads');
    const counter = new Int32Array(workerData);
    for (let i = 0; i < ${ROUNDS}; i++) Atomics.add(counter, 0, 1);
    Atomics.store(counter, 1, 1);
  `,
    { eval: true, workerData: counter.buffer },
  );
  const exited = new Promise((resolve) => worker.once('exit', resolve));
  let probes = 0;
  while (Atomics.load(counter, 1) === 0) {
    assert.strictEqual(probe.writable(at, 4), 4);
    probes += 1;
    if (probes % 1000 === 0) await new Promise(setImmediate);
  }
  await exited;
  assert.strictEqual(Atomics.load(counter, 0), ROUNDS, `no increment lost over ${probes} probes`);
});

test(
  'readPointer follows the pointer it proved, while another thread flips the slot between a page and a hole',
  onLinux,
  async () => {
    const checked = require('../../lib/checked');
    const { Worker } = require('node:worker_threads');
    const koffi = require('koffi');
    const libc = koffi.load('libc.so.6');
    const mmap = libc.func('uintptr_t mmap(uintptr_t addr, size_t len, int prot, int flags, int fd, intptr_t off)');
    const mprotect = libc.func('int mprotect(uintptr_t addr, size_t len, int prot)');
    const at = Number(mmap(0, 8192, 3, 0x22, -1, 0));
    // PROT_NONE rather than munmap: no other mapping (an allocator's, the
    // sanitizer's) can take the hole while the test runs.
    assert.strictEqual(mprotect(at + 4096, 4096, 0), 0);
    const words = new SharedArrayBuffer(16);
    const slot = Buffer.from(words, 0, 8);
    checked.writeUInt64(slot, 0, at);
    const stop = new Int32Array(words, 8, 1);
    const worker = new Worker(
      `
    const { workerData: { words, at } } = require('node:worker_threads');
    const slot = new Float64Array(words, 0, 1);
    const stop = new Int32Array(words, 8, 1);
    const low = new Uint32Array(words, 0, 1);
    const base = at % 4294967296;
    while (Atomics.load(stop, 0) === 0) {
      Atomics.store(low, 0, base + 4096);
      Atomics.store(low, 0, base);
    }
  `,
      { eval: true, workerData: { words, at } },
    );
    const exited = new Promise((resolve) => worker.once('exit', resolve));
    let followed = 0;
    let refused = 0;
    try {
      for (let round = 0; round < 50000; round++) {
        let view;
        try {
          view = checked.readPointer(slot, 0, 8);
        } catch (error) {
          assert.match(
            error.message,
            /^readPointer: 8 bytes at 0x[0-9A-F]{16}, where the pointer at .* are not mapped readable$/,
          );
          refused += 1;
          continue;
        }
        assert.strictEqual(checked.address(view), at, 'the Buffer is over the address proven readable');
        followed += 1;
        if (round % 5000 === 0) await new Promise(setImmediate);
      }
    } finally {
      Atomics.store(stop, 0, 1);
      await exited;
    }
    assert.ok(followed > 0 && refused > 0, `${followed} followed, ${refused} refused`);
  },
);

test('a pointer into bytes transferred to a worker that ended, or stored by one to its own Buffer, is dead; into memory that lives on elsewhere it is followed', async () => {
  const result = await runNode({
    file: path.join(__dirname, '..', 'programs', 'checked-dead-memory.js'),
    flags: ['--expose-gc'],
    env: RAW,
  });
  assertCleanExit(result, 'checked-dead-memory');
  assert.strictEqual(
    result.stdout,
    'transferredToAWorkerThatEnds: ok\nstoredByAWorkerThatEnded: ok\nsharedMemoryAnotherThreadHolds: ok\n' +
      'webAssemblyMemoryThatGrew: ok\n',
  );
});

test('a pointer stored with retain into a resizable ArrayBuffer is bound by its length now, not when it was stored', {
  skip: typeof ArrayBuffer.prototype.resize !== 'function' && 'no resizable ArrayBuffer here',
}, () => {
  const checked = require('../../lib/checked');
  const growable = new ArrayBuffer(64, { maxByteLength: 128 });
  const slot = Buffer.alloc(8);
  checked._writePointer(slot, 0, Buffer.from(growable), true);
  assert.strictEqual(checked.readPointer(slot, 0, 64).length, 64);
  growable.resize(16);
  assert.throws(() => checked.readPointer(slot, 0, 64), {
    name: 'RangeError',
    message: `readPointer: 64 bytes at 0x${checked.hexAddress(Buffer.from(growable))}, where the pointer at 0x${checked.hexAddress(slot)} points, run 48 bytes past the end of the Buffer's memory (16 bytes from there)`,
  });
  assert.strictEqual(checked.readPointer(slot, 0, 16).length, 16);
  growable.resize(128);
  assert.strictEqual(checked.readPointer(slot, 0, 128).length, 128);
});

test('a pointer stored with retain stays valid; one without is refused once its Buffer is collected', async () => {
  const checked = require('../../lib/checked');
  const { gcUntil } = require('../support/gc');
  const retained = Buffer.alloc(8);
  const unretained = Buffer.alloc(8);
  let gone = 0;
  const registry = new FinalizationRegistry(() => {
    gone += 1;
  });
  (() => {
    const kept = Buffer.from('kept\0');
    checked._writePointer(retained, 0, kept, true);
    const lost = Buffer.alloc(16, 0x4c);
    registry.register(lost, 'lost');
    checked._writePointer(unretained, 0, lost);
  })();
  await gcUntil(() => gone === 1, { message: 'the unretained Buffer collected' });
  assert.strictEqual(checked.readCString(checked.readPointer(retained, 0)), 'kept');
  assert.strictEqual(checked.readPointer(retained, 0, 5).toString(), 'kept\0');
  assert.throws(() => checked.readPointer(unretained, 0, 16), {
    name: 'Error',
    message:
      /^readPointer: the pointer at 0x[0-9A-F]{16} points at the memory of a collected Buffer \(0x[0-9A-F]{16}\); write it with _writePointer\(buffer, offset, value, true\) \(retain\) to keep that Buffer alive$/,
  });
  // Writing a pointer to a live Buffer there ends the record.
  const fresh = Buffer.alloc(16, 0x46);
  checked._writePointer(unretained, 0, fresh);
  assert.strictEqual(checked.readPointer(unretained, 0, 16).toString(), 'F'.repeat(16));
});

test(
  'a Buffer over the bytes of a collected one ends its record, also where its own slot points into it',
  onLinux,
  async () => {
    const koffi = require('koffi');
    const checked = require('../../lib/checked');
    const { gcUntil } = require('../support/gc');
    const libc = koffi.load('libc.so.6');
    const malloc = libc.func('void *malloc(size_t size)');
    const free = libc.func('void free(void *ptr)');
    const block = malloc(64);
    // Two Buffers over the same bytes, one after the other, made outside
    // checked mode (koffi's views of C memory).
    const viewOfBlock = (fill) => Buffer.from(koffi.view(block, 64)).fill(fill);
    try {
      const slot = Buffer.alloc(8);
      (() => checked._writePointer(slot, 0, viewOfBlock(0x4c)))();
      const refused = () => {
        try {
          checked.readPointer(slot, 0, 8);
          return false;
        } catch {
          return true;
        }
      };
      await gcUntil(refused, { message: 'the pointer to the collected Buffer refused' });
      const owner = viewOfBlock(0x4f);
      // A pointer into itself, written as C code would.
      owner.writeBigUInt64LE(koffi.address(block) + 8n, 0);
      assert.deepStrictEqual([...checked.readPointer(owner, 0, 4)], [0x4f, 0x4f, 0x4f, 0x4f]);
      assert.strictEqual(checked.readPointer(slot, 0, 8).length, 8, 'the record has ended');
    } finally {
      free(block);
    }
  },
);

test(
  'typed layouts in checked mode: a view over too few mapped bytes and dead pointer fields raise',
  onLinux,
  async () => {
    const result = await runNode({
      file: path.join(__dirname, '..', 'programs', 'checked-layout.js'),
      flags: ['--expose-gc'],
      env: { BYTEWELL_CHECKED: '1' },
    });
    assertCleanExit(result, 'checked-layout');
    assert.strictEqual(result.stdout, 'ok\n');
  },
);

test('every function survives every hostile argument in checked mode too', async () => {
  const result = await runNode({
    file: path.join(__dirname, '..', 'programs', 'hostile-arguments.js'),
    env: { BYTEWELL_CHECKED: '1' },
  });
  assertCleanExit(result, 'the hostile-arguments program, checked');
});

test("a view made by address of a Buffer whose address was taken is still that Buffer's memory", () => {
  const checked = require('../../lib/checked');
  const own = Buffer.alloc(16);
  const view = checked._reinterpret(checked.NULL, 16, checked.address(own));
  assert.strictEqual(view.buffer, own.buffer, "the registry hands back the Buffer's own ArrayBuffer");
  for (const buffer of [own, view]) {
    assert.throws(() => checked.readInt64(buffer, 12), {
      name: 'RangeError',
      message: `readInt64: 8 bytes at 0x${checked.hexAddress(own, 12)} run 4 bytes past the end of the Buffer's memory (16 bytes)`,
    });
  }
});

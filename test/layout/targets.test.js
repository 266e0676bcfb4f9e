'use strict';
// Every target cdef lays out for, checked on this machine: the corpus
// (corpus.h, then targets.h) read by cdef(text, { target }) must have, in
// every record, the size, alignment and field offsets (and bit offsets and
// widths) that clang --target=<triple> gives it, and each enum and scalar
// typedef clang's size and alignment. Where this machine runs a target's
// programs, a program built from the corpus by that target's own compiler
// prints the same of every record and field, and cdef must say that too:
// wasm32 in this Node's WebAssembly, linux-arm64 (gcc) under qemu-aarch64,
// win32-x64 (mingw-w64 gcc) under wine.
//
// The corpus needs no headers: cdef has the targets' own size_t, wchar_t,
// int32_t and the like, and the compilers get them from their predefined
// macros (ssize_t as ptrdiff_t, which has its size).
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { cdef } = require('../../lib/layout/cdef/index.js');
const { parseRecordLayouts } = require('./clang-layouts.js');
const { probedRecords } = require('./header-report.js');

const corpus = ['corpus.h', 'targets.h'].map((file) => fs.readFileSync(path.join(__dirname, file), 'utf8')).join('\n');
const PRELUDE = [
  'typedef __SIZE_TYPE__ size_t; typedef __PTRDIFF_TYPE__ ptrdiff_t; typedef __PTRDIFF_TYPE__ ssize_t;',
  'typedef __INTPTR_TYPE__ intptr_t; typedef __UINTPTR_TYPE__ uintptr_t; typedef __WCHAR_TYPE__ wchar_t;',
  ...[8, 16, 32, 64].map(
    (bits) => `typedef __INT${bits}_TYPE__ int${bits}_t; typedef __UINT${bits}_TYPE__ uint${bits}_t;`,
  ),
  '',
].join('\n');

// clang's triple for each target; win32-x64 is the mingw-w64 ABI, whose
// bitfields and long double are those of gcc -mms-bitfields, not MSVC's.
const TARGETS = [
  { target: 'linux-x64', triple: 'x86_64-linux-gnu' },
  { target: 'linux-arm64', triple: 'aarch64-linux-gnu' },
  { target: 'win32-x64', triple: 'x86_64-w64-windows-gnu' },
  { target: 'darwin-x64', triple: 'x86_64-apple-darwin' },
  { target: 'darwin-arm64', triple: 'arm64-apple-darwin' },
  { target: 'wasm32', triple: 'wasm32-unknown-unknown' },
];

// Where gcc is the target's compiler, clang lays a few of the corpus's
// records out otherwise: there the gcc programs below are the oracle, and
// cdef must differ from clang on these records and on no others. clang
// gives a bitfield of an over-aligned typedef no more than its type's
// alignment; for mingw-w64 it also ignores a typedef's lowered alignment
// and lays packed and pack(1)/pack(2) bitfields and zero-width ones out by
// MSVC's rules rather than gcc -mms-bitfields'.
const RAISED = ['struct raised_bits', 'struct raised_units'];
const CLANG_IS_NOT_GCC = {
  'linux-x64': RAISED,
  'linux-arm64': RAISED,
  'win32-x64': [
    ...RAISED,
    'struct packed_bits',
    'union bit_union',
    'struct pack1_zero',
    'struct packed_zero',
    'struct pack2_unnamed',
    'struct typedef_lowered',
    'struct packed_bitfield',
    'struct packed_bitfields',
    'struct lowered_units',
    'struct typedef_attributes',
    'union target_bit_union',
    'int_align2',
    'double_align2',
    'llong_align2',
    'corpus_pre_a2',
    'corpus_mid_a2',
    'corpus_ll4',
  ],
};

// The sanitizer run preloads its runtime into every process; the compilers,
// qemu, wine and their programs are not what it checks.
const toolEnv = { ...process.env };
delete toolEnv.LD_PRELOAD;

const has = (command, args = ['--version']) => {
  const result = spawnSync(command, args, { env: toolEnv, stdio: 'ignore' });
  return !result.error && result.status === 0;
};
const clangMissing = !has('clang') && 'clang is not installed (Debian: clang)';

const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-targets-'));
test.after(() => fs.rmSync(workDir, { recursive: true, force: true }));

function run(command, args, { input, env = toolEnv, cwd = workDir } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, cwd });
    const out = [];
    const err = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => err.push(chunk));
    child.on('error', reject);
    child.on('close', (status) => {
      const stdout = Buffer.concat(out).toString();
      const stderr = Buffer.concat(err).toString();
      if (status !== 0) reject(new Error(`${command} ${args.join(' ')} failed (${status}):\n${stderr}`));
      else resolve(stdout);
    });
    child.stdin.end(input);
  });
}

// cdef's records of the corpus for a target, each with the C declaration
// that makes a compiler lay it out ({ records, probes }, as header-report.js
// makes them), and, as records too, the enums and scalar typedefs, wrapped
// in a struct whose 'end' is at their size.
function layerRecords(target) {
  const types = cdef(corpus, { target });
  const { records, probes } = probedRecords(types);
  const lines = [probes];
  let i = 0;
  for (const [name, type] of Object.entries(types)) {
    if (!type || typeof type.kind !== 'string' || ['struct', 'union', 'void', 'function'].includes(type.kind)) continue;
    const record = `struct bytewell_scalar_${i++}`;
    lines.push(`${record} { ${name} v; char end; } bytewell_scalar_probe_${i};`);
    records[record] = { name, size: type.size, align: type.align, fields: {} };
  }
  return { types, records, probes: lines.join('\n') };
}

// What a compiler's layout of `record` says of cdef's `actual.name`.
function compilerLayout(laidOut, record, actual) {
  const expected = laidOut[record];
  if (!expected || record === actual.name) return expected;
  const fields = {};
  for (const [at, value] of Object.entries(expected.fields)) {
    if (at.startsWith('v.')) fields[at.slice(2)] = value;
  }
  return { size: Number(expected.fields.end) / 8, align: expected.align, fields };
}

const spell = (at) =>
  at === undefined ? 'none' : at.includes('+') ? `bit ${at.replace('+', ', width ')}` : `bit ${at}`;

// One line per record, size, alignment or field on which `oracle` and cdef
// differ ({ record: { size, align, fields } } each, by cdef's record names).
function differences(oracle, records, label) {
  const found = [];
  for (const [record, actual] of Object.entries(records)) {
    const expected = compilerLayout(oracle, record, actual);
    if (!expected) {
      found.push(`${actual.name}: ${label} laid out no ${record}`);
      continue;
    }
    for (const key of ['size', 'align']) {
      if (expected[key] !== actual[key])
        found.push(`${actual.name}: ${key} ${label} ${expected[key]}, cdef ${actual[key]}`);
    }
    for (const field of new Set([...Object.keys(expected.fields), ...Object.keys(actual.fields)])) {
      if (expected.fields[field] !== actual.fields[field]) {
        found.push(
          `${actual.name}.${field}: ${label} ${spell(expected.fields[field])}, cdef ${spell(actual.fields[field])}`,
        );
      }
    }
  }
  return found;
}

// offsetof(path) must say what the fields do.
function offsetofDifferences(types, records) {
  const found = [];
  for (const actual of Object.values(records)) {
    const type = types[actual.name];
    if (type.kind !== 'struct' && type.kind !== 'union') continue;
    for (const [field, at] of Object.entries(actual.fields)) {
      if (at.includes('+')) continue;
      const offset = type.offsetof(field);
      if (offset * 8 !== Number(at))
        found.push(`${actual.name}: offsetof('${field}') is ${offset}, its field is at bit ${at}`);
    }
  }
  return found;
}

async function clangLayouts(triple, probes) {
  const dump = await run(
    'clang',
    [
      `--target=${triple}`,
      '-std=gnu11',
      '-w',
      '-x',
      'c',
      '-c',
      '-o',
      '/dev/null',
      '-Xclang',
      '-fdump-record-layouts',
      '-',
    ],
    { input: `${PRELUDE}${corpus}\n${probes}\n` },
  );
  return parseRecordLayouts(dump);
}

for (const { target, triple } of TARGETS) {
  test(`cdef lays the corpus out for ${target} as clang --target=${triple}`, { skip: clangMissing }, async () => {
    const { types, records, probes } = layerRecords(target);
    assert.ok(Object.keys(records).length >= 140);
    // The layouts codegen uses: the complete dump (-fdump-record-layouts-
    // complete) can be taken before a trailing attribute applies.
    const laidOut = await clangLayouts(triple, probes);
    const gccOnly = new Set(CLANG_IS_NOT_GCC[target] || []);
    const found = differences(laidOut, records, 'clang');
    const differing = new Set(found.map((line) => line.slice(0, line.search(/[.:]/))));
    assert.deepStrictEqual(
      [...gccOnly].filter((name) => !differing.has(name)),
      [],
      'laid out as clang, not as gcc',
    );
    const rest = found.filter((line) => !gccOnly.has(line.slice(0, line.search(/[.:]/))));
    assert.deepStrictEqual([...rest, ...offsetofDifferences(types, records)], []);
  });
}

test("the comparison with clang sees another target's layout", { skip: clangMissing }, async () => {
  const { records, probes } = layerRecords('linux-x64');
  const found = differences(await clangLayouts('wasm32-unknown-unknown', probes), records, 'clang');
  assert.ok(found.includes('struct pointers: size clang 20, cdef 40'), found.join('\n'));
  assert.ok(found.includes('struct longs.ul: clang bit 64, cdef bit 128'), found.join('\n'));
});

// A C program's table of every record's sizeof and _Alignof and every
// field's offset in bits (for a bitfield, its first bit and its width, from
// the bits that storing ~0 in it sets), in `records` order; it needs no C
// library. Returns the C text and the table's meaning.
function tableProgram(records) {
  const keys = [];
  const lines = [
    'static void bytewell_zero(volatile unsigned char *b, __SIZE_TYPE__ n) { while (n--) *b++ = 0; }',
    'static void bytewell_bits(const volatile unsigned char *b, __SIZE_TYPE__ n, unsigned *out) {',
    '  unsigned first = 0, last = 0, bit; int seen = 0;',
    '  for (bit = 0; bit < n * 8; bit++) if (b[bit / 8] >> (bit % 8) & 1) { if (!seen) first = bit; seen = 1; last = bit; }',
    '  out[0] = first; out[1] = seen ? last - first + 1 : 0; }',
  ];
  const body = [];
  for (const { name, fields } of Object.values(records)) {
    keys.push({ name, of: 'size' }, { name, of: 'align' });
    body.push(`  t[i++] = sizeof(${name}); t[i++] = _Alignof(${name});`);
    for (const [field, at] of Object.entries(fields)) {
      keys.push({ name, field, bits: at.includes('+') });
      if (at.includes('+')) {
        keys.push(null);
        body.push(
          `  { ${name} v; bytewell_zero((volatile unsigned char *)&v, sizeof v); v.${field} = ~v.${field};`,
          `    bytewell_bits((const volatile unsigned char *)&v, sizeof v, &t[i]); i += 2; }`,
        );
      } else {
        body.push(`  t[i++] = __builtin_offsetof(${name}, ${field}) * 8;`);
      }
    }
  }
  lines.push(
    `unsigned bytewell_table[${keys.length}];`,
    'unsigned *bytewell_fill(void) { unsigned *t = bytewell_table; unsigned i = 0;',
    ...body,
    '  return t; }',
    `unsigned bytewell_count(void) { return ${keys.length}; }`,
    '',
  );
  return { source: `${PRELUDE}${corpus}\n${lines.join('\n')}`, keys };
}

// The table read back as records ({ size, align, fields }) by cdef's
// names, which are the table's records.
function fromTable(keys, values) {
  assert.strictEqual(values.length, keys.length);
  const out = {};
  keys.forEach((key, i) => {
    if (key === null) return;
    if (out[key.name] === undefined) out[key.name] = { size: 0, align: 0, fields: {} };
    const entry = out[key.name];
    if (key.of) entry[key.of] = values[i];
    else entry.fields[key.field] = key.bits ? `${values[i]}+${values[i + 1]}` : `${values[i]}`;
  });
  return out;
}

// cdef's records by their names.
const byName = (records) => Object.fromEntries(Object.values(records).map((record) => [record.name, record]));

const MAIN =
  '#include <stdio.h>\nunsigned *bytewell_fill(void); unsigned bytewell_count(void);\n' +
  'int main(int argc, char **argv) { unsigned *t = bytewell_fill(), n = bytewell_count(), i;\n' +
  '  FILE *out = argc > 1 ? fopen(argv[1], "w") : stdout; if (!out) return 2;\n' +
  '  for (i = 0; i < n; i++) fprintf(out, "%u\\n", t[i]); return fclose(out) != 0; }\n';

// Builds the table program with `compiler` and runs it with `runner`,
// which writes the table to the file it is given; returns its values.
async function nativeTable(name, source, compiler, runner) {
  const table = path.join(workDir, `${name}.c`);
  const main = path.join(workDir, `${name}-main.c`);
  const exe = path.join(workDir, name);
  fs.writeFileSync(table, source);
  fs.writeFileSync(main, MAIN);
  await run(compiler, ['-std=gnu11', '-w', '-static', '-o', exe, table, main]);
  const output = path.join(workDir, `${name}.txt`);
  await runner(exe, output);
  return fs.readFileSync(output, 'utf8').trim().split('\n').map(Number);
}

const wasmTools = () => {
  if (clangMissing) return clangMissing;
  if (!has('wasm-ld')) {
    return 'no wasm-ld here for clang to link WebAssembly with (Debian: lld)';
  }
  return null;
};

// The thread model scripts/cross-windows.sh builds the add-on with, or any.
const mingw = () => ['x86_64-w64-mingw32-gcc-posix', 'x86_64-w64-mingw32-gcc'].find((name) => has(name));

const wineTools = () => {
  if (process.platform !== 'linux' || process.arch !== 'x64') return 'mingw-w64 and wine run on Linux x64';
  if (!mingw()) return 'no x86_64-w64-mingw32-gcc here (Debian: gcc-mingw-w64-x86-64)';
  // An installed package has the tests but not the scripts that run wine.
  if (!fs.existsSync(path.join(__dirname, '..', '..', 'scripts', 'wine.js')))
    return 'no scripts/wine.js (an installed package)';
  const { wine } = require('../../scripts/wine.js');
  return wine() ? null : 'no wine here (Debian: wine64)';
};

const RUNTIMES = [
  {
    target: 'linux-x64',
    label: "gcc's program, run here",
    missing: () =>
      process.platform === 'linux' && process.arch === 'x64' && has('gcc') ? null : 'no gcc on Linux x64 here',
    table: (source) => nativeTable('table-x64', source, 'gcc', (exe, output) => run(exe, [output])),
  },
  {
    target: 'wasm32',
    label: 'a WebAssembly module clang built, run in this Node',
    missing: wasmTools,
    async table(source) {
      const file = path.join(workDir, 'table.wasm');
      await run(
        'clang',
        [
          '--target=wasm32',
          '-std=gnu11',
          '-w',
          '-O0',
          '-nostdlib',
          '-Wl,--no-entry',
          '-Wl,--export-all',
          '-o',
          file,
          '-x',
          'c',
          '-',
        ],
        { input: source },
      );
      const { instance } = await WebAssembly.instantiate(fs.readFileSync(file));
      const { bytewell_fill: fill, bytewell_count: count, memory } = instance.exports;
      const at = fill();
      return Array.from(new Uint32Array(memory.buffer, at, count()));
    },
  },
  {
    target: 'linux-arm64',
    label: "aarch64-linux-gnu-gcc's program, run under qemu-aarch64",
    missing: () => {
      if (process.platform !== 'linux') return 'qemu-user runs on Linux';
      if (!has('aarch64-linux-gnu-gcc')) return 'no aarch64-linux-gnu-gcc here (Debian: gcc-aarch64-linux-gnu)';
      if (process.arch !== 'arm64' && !fs.existsSync('/usr/bin/qemu-aarch64'))
        return 'no qemu-aarch64 here (Debian: qemu-user)';
      return null;
    },
    table: (source) =>
      nativeTable('table-arm64', source, 'aarch64-linux-gnu-gcc', (exe, output) =>
        process.arch === 'arm64' ? run(exe, [output]) : run('/usr/bin/qemu-aarch64', [exe, output]),
      ),
  },
  {
    target: 'win32-x64',
    label: "x86_64-w64-mingw32-gcc's program, run under wine",
    missing: wineTools,
    table: (source) =>
      nativeTable('table-win32.exe', source, mingw(), async (exe, output) => {
        const { wine, runUnderWine } = require('../../scripts/wine.js');
        const result = runUnderWine(wine(), exe, [path.basename(output)], {
          prefix: path.join(workDir, 'wineprefix'),
          cwd: workDir,
          outputFile: path.join(workDir, 'wine.log'),
        });
        assert.strictEqual(result.status, 0, `${exe} under wine: ${result.signal || result.status}\n${result.text}`);
      }),
  },
];

for (const runtime of RUNTIMES) {
  const skip = runtime.missing() || false;
  test(`cdef lays the corpus out for ${runtime.target} as ${runtime.label}`, { skip }, async () => {
    const { types, records } = layerRecords(runtime.target);
    const { source, keys } = tableProgram(records);
    const compiled = fromTable(keys, await runtime.table(source));
    const named = byName(records);
    assert.deepStrictEqual([...differences(compiled, named, 'compiled'), ...offsetofDifferences(types, named)], []);
  });
}

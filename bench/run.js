'use strict';
// `npm run bench`: builds the add-on and the floor add-on, times every export
// against its yardsticks in this one process, prints one table with the
// targets marked pass or miss, and writes the figures to bench/results.json.
//
// Options: --rounds N (at least 5), --seconds S (per round, at least 0.3),
// --filter REGEX (rows whose id matches; yardsticks they need come along),
// --no-build (use what is already built).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..');
const floorOut = path.join(root, 'build-bench', 'floor');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at === -1 ? fallback : process.argv[at + 1];
}
const ROUNDS = Math.max(5, Number(option('--rounds', 5)));
const SECONDS = Math.max(0.3, Number(option('--seconds', 0.3)));
const FILTER = option('--filter', null);

function build() {
  const cmakeJs = require.resolve('cmake-js/bin/cmake-js');
  const steps = [
    ['bytewell', [cmakeJs, 'compile']],
    ['floor', [cmakeJs, 'compile', '-d', path.join(__dirname, 'floor'), '-O', floorOut]],
  ];
  for (const [what, args] of steps) {
    const result = spawnSync(process.execPath, args, { cwd: root, encoding: 'utf8' });
    if (result.status !== 0) {
      process.stderr.write(result.stdout + result.stderr);
      throw new Error(`bench: building ${what} failed`);
    }
  }
}

// ---------------------------------------------------------------- timing

// Each case gets a loop of its own, compiled from its expression, so no call
// site is shared and every loop is optimised for its one callee. `k` is a
// counter that survives between runs (fresh addresses never repeat soon).
function compileLoop(expr, context) {
  const names = Object.keys(context);
  const factory = new Function(
    ...names,
    'S',
    `return function run(n) {
       let k = S.k, r;
       for (let i = 0; i < n; i++) r = ${expr};
       S.k = k;
       return r;
     };`,
  );
  return factory(...names.map((name) => context[name]), { k: 0 });
}

function timeRun(run, n) {
  const start = process.hrtime.bigint();
  run(n);
  return Number(process.hrtime.bigint() - start);
}

const turn = () => new Promise((resolve) => setImmediate(resolve));

// Lets deferred finalizers run and, where the flag allows, collects, so one
// case's garbage is not charged to the next.
async function settle() {
  await turn();
  if (typeof global.gc === 'function') global.gc();
  await turn();
}

// Grows n until one run lasts a tenth of a round, then scales it to a full
// round; together with one full run this is the warm-up.
function calibrate(run) {
  const goal = SECONDS * 1e9;
  let n = 16;
  for (;;) {
    const t = timeRun(run, n);
    if (t >= goal / 10) {
      n = Math.ceil((n * goal) / Math.max(t, 1));
      break;
    }
    n *= t > 0 ? Math.min(10, Math.max(2, Math.ceil(goal / 10 / t))) : 10;
  }
  timeRun(run, n);
  return n;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// Rounds are interleaved across cases, so drift of a shared machine reaches
// every case alike and cancels out of the ratios.
async function measureAll(cases) {
  for (const c of cases) {
    c.run = compileLoop(c.expr, c.context);
    c.n = calibrate(c.run);
    c.samples = [];
    await settle();
  }
  for (let round = 0; round < ROUNDS; ++round) {
    for (const c of cases) {
      c.samples.push(timeRun(c.run, c.n) / c.n);
      await settle();
    }
  }
  for (const c of cases) c.ns = median(c.samples);
}

// ---------------------------------------------------------------- cases

const MIB = 1 << 20;
const FRESH = 1 << 22; // distinct fresh addresses before any repeats

function makeCases(bw, floor, koffi) {
  const buf = Buffer.alloc(64);
  const int64 = Buffer.alloc(16);
  int64.writeBigInt64LE(42n, 0);
  const target = Buffer.alloc(4096, 1);
  const pointerSlot = Buffer.alloc(8);
  bw._writePointer(pointerSlot, 0, target);
  const writeSlot = Buffer.alloc(8);
  const obj = {};
  const objectSlot = Buffer.alloc(24);
  bw._writeObject(objectSlot, 0, obj);
  const writeObjectSlot = Buffer.alloc(24);

  // Fresh addresses: inside `region`, never the base of a recorded
  // ArrayBuffer; `slots` holds them as pointers for readPointer.
  const region = Buffer.alloc(FRESH + 64);
  const slots = Buffer.alloc(8 * FRESH);
  const regionAddress = BigInt(bw.address(region));
  const slotView = new BigUint64Array(slots.buffer, slots.byteOffset, FRESH);
  for (let i = 0; i < FRESH; ++i) slotView[i] = regionAddress + BigInt(1 + i);

  const text = (n) => {
    const b = Buffer.alloc(n + 1);
    for (let i = 0; i < n; ++i) b[i] = 0x61 + (i % 26);
    return b;
  };
  const s16 = text(16);
  const s4k = text(4096);

  // 1 MiB of non-zero bytes, then zeros: every scan ends at 1 MiB.
  const scan = Buffer.alloc(MIB + 64, 0);
  scan.fill(0x61, 0, MIB);
  // The same with every other byte zero (as in UTF-16 text): no whole unit
  // of zeros, but no block to pass over either.
  const dense = Buffer.alloc(MIB + 64, 0);
  for (let i = 0; i < MIB; i += 2) dense[i] = 0x61;

  const ctx = {
    bw,
    floor,
    koffi,
    buf,
    int64,
    target,
    pointerSlot,
    writeSlot,
    obj,
    objectSlot,
    writeObjectSlot,
    region,
    slots,
    s16,
    s4k,
    scan,
    dense,
    targetAb: target.buffer,
    MASK: FRESH - 1,
  };
  if (koffi) {
    ctx.targetPtr = koffi.address(target);
    ctx.s16Ptr = koffi.address(s16);
    ctx.s4kPtr = koffi.address(s4k);
    const charPtrSlot = Buffer.alloc(8);
    charPtrSlot.writeBigUInt64LE(koffi.address(s16));
    ctx.charPtrSlot = charPtrSlot;
    ctx.charPtrSlotPtr = koffi.address(charPtrSlot);
  }

  // kind: 'floor' | 'koffi' | 'js' yardsticks, or 'export'. `check` runs the
  // expression once outside the timing and must hold.
  const yardsticks = [
    { id: 'floor.a', label: '(a) empty function', expr: 'floor.empty()' },
    { id: 'floor.b', label: "(b) every export's calls", expr: 'floor.basic(buf, 0)' },
    { id: 'floor.c', label: '(c) (b) + map lookup + weak read', expr: 'floor.lookup(buf, 0)' },
    {
      id: 'floor.d',
      label: '(d) (b) + external Buffer + Buffer.from',
      expr: 'floor.fresh(region, 1 + (k++ & MASK), 16)',
    },
    { id: 'floor.e', label: '(e) (b) + Buffer.from(cached ab)', expr: 'floor.cached(buf, 0, 16)' },
    { id: 'floor.hex', label: '(c) + a 16-character Latin-1 string', expr: 'floor.lookupHex(buf, 0)' },
    { id: 'koffi.address', label: 'koffi.address(buf)', expr: 'koffi.address(buf)', koffi: true },
    {
      id: 'koffi.decode',
      label: "koffi.decode(buf, 0, 'int64')",
      expr: "koffi.decode(int64, 0, 'int64')",
      koffi: true,
      check: (r) => r === 42,
    },
    {
      id: 'koffi.encode',
      label: "koffi.encode(buf, 0, 'int64', 42)",
      expr: "koffi.encode(writeSlot, 0, 'int64', 42)",
      koffi: true,
    },
    {
      id: 'koffi.charPtr',
      label: "koffi.decode(ptr, 'const char *') 16 B",
      expr: "koffi.decode(charPtrSlotPtr, 'const char *')",
      koffi: true,
      check: (r) => r === s16.toString('latin1', 0, 16),
    },
    {
      id: 'koffi.string16',
      label: 'koffi.decode.string(ptr) 16 B',
      expr: 'koffi.decode.string(s16Ptr)',
      koffi: true,
      check: (r) => r.length === 16,
    },
    {
      id: 'koffi.string4k',
      label: 'koffi.decode.string(ptr) 4 KiB',
      expr: 'koffi.decode.string(s4kPtr)',
      koffi: true,
      check: (r) => r.length === 4096,
    },
    {
      id: 'koffi.view',
      label: 'Buffer.from(koffi.view(ptr, 16))',
      expr: 'Buffer.from(koffi.view(targetPtr, 16))',
      koffi: true,
      check: (r) => r.length === 16 && r[0] === 1,
    },
    { id: 'js.readBigInt64LE', label: 'buf.readBigInt64LE(0)', expr: 'int64.readBigInt64LE(0)' },
    { id: 'js.bufferFrom', label: 'Buffer.from(ab, 0, 16)', expr: 'Buffer.from(targetAb, 0, 16)' },
    {
      id: 'js.toString16',
      label: "toString('utf8', a, indexOf(0, a)) 16 B",
      expr: "s16.toString('utf8', 0, s16.indexOf(0, 0))",
    },
    {
      id: 'js.toString4k',
      label: "toString('utf8', a, indexOf(0, a)) 4 KiB",
      expr: "s4k.toString('utf8', 0, s4k.indexOf(0, 0))",
    },
    {
      id: 'js.indexOf',
      label: 'buf.indexOf(0) over 1 MiB',
      expr: 'scan.indexOf(0)',
      bytes: MIB,
      check: (r) => r === MIB,
    },
  ];

  const isView = (n) => (r) => Buffer.isBuffer(r) && r.length === n;
  // Targets: [yardstick id, factor]; time ratios must not exceed the
  // factor, except `rate` targets, whose throughput ratio must reach it.
  const exports = [
    {
      id: 'address',
      label: 'address(buf, 0)',
      expr: 'bw.address(buf, 0)',
      koffiRef: 'koffi.address',
      targets: [
        ['floor.c', 1.15],
        ['koffi.address', 1.25],
      ],
    },
    {
      id: 'hexAddress',
      label: 'hexAddress(buf, 0)',
      expr: 'bw.hexAddress(buf, 0)',
      jsRef: 'floor.hex',
      targets: [
        ['address', 1.25],
        ['floor.hex', 1.15],
      ],
    },
    {
      id: 'isNull',
      label: 'isNull(buf, 0)',
      expr: 'bw.isNull(buf, 0)',
      koffiRef: 'koffi.address',
      targets: [
        ['floor.c', 1.15],
        ['koffi.address', 1.25],
      ],
      check: (r) => r === false,
    },
    {
      id: 'readObject',
      label: 'readObject(slot, 0)',
      expr: 'bw.readObject(objectSlot, 0)',
      targets: [['address', 1.3]],
      check: (r) => r === obj,
    },
    {
      id: '_writeObject',
      label: '_writeObject(slot, 0, obj)',
      expr: 'bw._writeObject(writeObjectSlot, 0, obj)',
      targets: [['address', 1.3]],
    },
    {
      id: 'readPointer.hit',
      label: 'readPointer(slot, 0, 16) recorded',
      expr: 'bw.readPointer(pointerSlot, 0, 16)',
      koffiRef: 'koffi.view',
      jsRef: 'js.bufferFrom',
      targets: [
        ['floor.e', 1.15],
        ['koffi.view', 0.33],
      ],
      check: isView(16),
    },
    {
      id: 'readPointer.fresh',
      label: 'readPointer(slots, 8i, 16) fresh',
      expr: 'bw.readPointer(slots, (k++ & MASK) * 8, 16)',
      targets: [['floor.d', 1.1]],
      check: isView(16),
    },
    {
      id: '_writePointer',
      label: '_writePointer(slot, 0, buf)',
      expr: 'bw._writePointer(writeSlot, 0, target)',
      targets: [['address', 1.3]],
    },
    {
      id: 'readInt64',
      label: 'readInt64(buf, 0)',
      expr: 'bw.readInt64(int64, 0)',
      koffiRef: 'koffi.decode',
      jsRef: 'js.readBigInt64LE',
      targets: [['koffi.decode', 1.0]],
      check: (r) => r === 42,
    },
    {
      id: 'writeInt64',
      label: 'writeInt64(buf, 0, 42)',
      expr: 'bw.writeInt64(writeSlot, 0, 42)',
      koffiRef: 'koffi.encode',
      targets: [['koffi.encode', 1.0]],
    },
    {
      id: 'readUInt64',
      label: 'readUInt64(buf, 0)',
      expr: 'bw.readUInt64(int64, 0)',
      koffiRef: 'koffi.decode',
      jsRef: 'js.readBigInt64LE',
      targets: [['koffi.decode', 1.0]],
      check: (r) => r === 42,
    },
    {
      id: 'writeUInt64',
      label: 'writeUInt64(buf, 0, 42)',
      expr: 'bw.writeUInt64(writeSlot, 0, 42)',
      koffiRef: 'koffi.encode',
      targets: [['koffi.encode', 1.0]],
    },
    {
      id: 'readCString.16',
      label: 'readCString(buf, 0) 16 B',
      expr: 'bw.readCString(s16, 0)',
      koffiRef: 'koffi.string16',
      jsRef: 'js.toString16',
      targets: [['koffi.string16', 1.2]],
      check: (r) => r.length === 16,
    },
    {
      id: 'readCString.4k',
      label: 'readCString(buf, 0) 4 KiB',
      expr: 'bw.readCString(s4k, 0)',
      koffiRef: 'koffi.string4k',
      jsRef: 'js.toString4k',
      targets: [['koffi.string4k', 1.0]],
      check: (r) => r.length === 4096,
    },
    {
      id: '_reinterpret.hit',
      label: '_reinterpret(buf, 16, 0) recorded',
      expr: 'bw._reinterpret(target, 16, 0)',
      koffiRef: 'koffi.view',
      jsRef: 'js.bufferFrom',
      targets: [
        ['floor.e', 1.15],
        ['koffi.view', 0.33],
      ],
      check: isView(16),
    },
    {
      id: '_reinterpret.fresh',
      label: '_reinterpret(buf, 16, i) fresh',
      expr: 'bw._reinterpret(region, 16, 1 + (k++ & MASK))',
      targets: [['floor.d', 1.1]],
      check: isView(16),
    },
  ];
  for (const [unit, offset, factor] of [
    [1, 0, 0.8],
    [2, 0, 0.5],
    [4, 0, 0.5],
    [8, 0, 0.5],
    [2, 1, 0.3],
    [4, 1, 0.3],
    [8, 1, 0.3],
  ]) {
    const aligned = offset === 0 ? 'aligned' : 'unaligned';
    exports.push({
      id: `_reinterpretUntilZeros.${unit}${unit > 1 ? `.${aligned}` : ''}`,
      label: `_reinterpretUntilZeros unit ${unit}${unit > 1 ? ` ${aligned}` : ''}, 1 MiB`,
      expr: `bw._reinterpretUntilZeros(scan, ${unit}, ${offset})`,
      bytes: MIB,
      jsRef: 'js.indexOf',
      targets: [['js.indexOf', factor, 'rate']],
      check: (r) => r.length === MIB - offset + ((unit - ((MIB - offset) % unit)) % unit),
    });
  }

  // Without targets: how the wider units fare when zero bytes are common.
  for (const [unit, offset] of [
    [2, 0],
    [4, 0],
    [8, 0],
    [2, 1],
    [4, 1],
    [8, 1],
  ]) {
    const aligned = offset === 0 ? 'aligned' : 'unaligned';
    exports.push({
      id: `_reinterpretUntilZeros.${unit}.${aligned}.dense`,
      label: `_reinterpretUntilZeros unit ${unit} ${aligned}, 1 MiB, every other byte 0`,
      expr: `bw._reinterpretUntilZeros(dense, ${unit}, ${offset})`,
      bytes: MIB,
      jsRef: 'js.indexOf',
      check: (r) => r.length >= MIB - 8,
    });
  }
  for (const c of yardsticks) c.kind = c.id.split('.')[0];
  for (const c of exports) c.kind = 'export';
  const all = [...yardsticks, ...exports].filter((c) => !c.koffi || koffi).map((c) => ({ ...c, context: ctx }));
  all.push(...require('./layout.js').cases(koffi));
  all.push(...require('./checked.js').cases());
  all.push(...require('./bind.js').cases(koffi));
  all.push(...require('./arrays.js').cases());
  for (const c of all) {
    const result = compileLoop(c.expr, c.context)(1);
    if (c.check && !c.check(result)) {
      throw new Error(`bench: ${c.id} gave an unexpected result: ${String(result)}`);
    }
  }
  return all;
}

function selectCases(all) {
  if (!FILTER) return all;
  const pattern = new RegExp(FILTER);
  const byId = new Map(all.map((c) => [c.id, c]));
  const wanted = new Set(['floor.a', 'floor.b', 'floor.c', 'floor.d', 'floor.e']);
  // A selected row brings the rows its targets, comparisons and floors
  // (rows that show what stops a target) refer to, and theirs in turn.
  const add = (id) => {
    const c = byId.get(id);
    if (!c || wanted.has(id)) return;
    wanted.add(id);
    for (const [ref] of c.targets || []) add(ref);
    if (c.koffiRef) add(c.koffiRef);
    if (c.jsRef) add(c.jsRef);
    for (const floor of c.floors || []) add(floor);
  };
  for (const c of all) if (pattern.test(c.id)) add(c.id);
  return all.filter((c) => wanted.has(c.id));
}

// ---------------------------------------------------------------- report

function churn() {
  const child = spawnSync(process.execPath, ['--expose-gc', path.join(__dirname, 'churn.js')], {
    cwd: root,
    encoding: 'utf8',
  });
  if (child.status !== 0) {
    return { error: (child.stderr || '').trim() || `exit ${child.status} ${child.signal || ''}` };
  }
  return JSON.parse(child.stdout);
}

// Bytes per recorded live address (bench/registry-memory.js), each mode in
// children of its own, interleaved; medians of the rss growth.
function registryMemory(samples = 3) {
  const modes = ['passed', 'materialized', 'control'];
  const growth = Object.fromEntries(modes.map((mode) => [mode, []]));
  let count = 0;
  for (let i = 0; i < samples; i++) {
    for (const mode of modes) {
      const child = spawnSync(process.execPath, ['--expose-gc', path.join(__dirname, 'registry-memory.js'), mode], {
        cwd: root,
        encoding: 'utf8',
      });
      if (child.status !== 0) return { error: (child.stderr || '').trim() || `exit ${child.status}` };
      const result = JSON.parse(child.stdout);
      count = result.count;
      growth[mode].push(result.growth.rss);
    }
  }
  const [passed, materialized, control] = modes.map((mode) => median(growth[mode]));
  return {
    count,
    growth,
    perAddress: (passed - control) / count,
    floor: (materialized - control) / count,
    registry: (passed - materialized) / count,
  };
}

function formatNs(ns) {
  if (ns >= 1e6) return `${(ns / 1e6).toFixed(2)} ms`;
  if (ns >= 1e4) return `${(ns / 1e3).toFixed(1)} µs`;
  return `${ns.toFixed(1)} ns`;
}

function evaluate(c, byId) {
  return (c.targets || []).map(([ref, factor, mode]) => {
    // An absolute bound: [null, nanoseconds, 'ns'].
    if (mode === 'ns') {
      return { text: `≤ ${formatNs(factor)}`, yardstick: null, factor, mode, value: c.ns, pass: c.ns <= factor };
    }
    const other = byId.get(ref);
    const name = ref.startsWith('floor.') ? `floor (${ref.slice(6)})` : ref;
    if (!other) return { text: `${mode === 'rate' ? '≥' : '≤'} ${factor} × ${name}`, absent: true };
    const value = mode === 'rate' ? other.ns / c.ns : c.ns / other.ns;
    const pass = mode === 'rate' ? value >= factor : value <= factor;
    return {
      text: mode === 'rate' ? `≥ ${factor} × ${name} GB/s` : `≤ ${factor} × ${name}`,
      yardstick: ref,
      factor,
      mode: mode || 'time',
      value,
      pass,
    };
  });
}

function table(headers, rows) {
  const widths = headers.map((h, i) => Math.max(h.length, ...rows.map((r) => String(r[i]).length)));
  const line = (cells) => `| ${cells.map((cell, i) => String(cell).padEnd(widths[i])).join(' | ')} |`;
  return [line(headers), `|${widths.map((w) => '-'.repeat(w + 2)).join('|')}|`, ...rows.map(line)].join('\n');
}

async function main() {
  if (!process.argv.includes('--no-build')) build();
  const bw = require(root);
  const floor = require(path.join(floorOut, 'Release', 'floor.node'));
  let koffi = null;
  try {
    koffi = require('koffi');
  } catch {
    koffi = null;
  }

  const command = [
    path.basename(process.execPath),
    ...process.execArgv,
    path.relative(root, process.argv[1]),
    ...process.argv.slice(2),
  ].join(' ');
  const cpu = os.cpus()[0] ? os.cpus()[0].model.trim() : 'unknown';
  console.log(`command: ${process.env.npm_lifecycle_event === 'bench' ? 'npm run bench → ' : ''}${command}`);
  console.log(`node:    ${process.version} (${process.platform}-${process.arch})`);
  console.log(`cpu:     ${cpu}, ${os.cpus().length} logical`);
  console.log(`koffi:   ${koffi ? koffi.version : 'absent (its yardsticks are skipped)'}`);
  console.log(`rounds:  median of ${ROUNDS} rounds of ≥ ${SECONDS} s per case, after warm-up\n`);

  const cases = selectCases(makeCases(bw, floor, koffi));
  await measureAll(cases);
  const byId = new Map(cases.map((c) => [c.id, c]));
  const ratio = (c, id) => (byId.has(id) ? (c.ns / byId.get(id).ns).toFixed(2) : '-');

  const rows = [];
  const results = [];
  for (const c of cases) {
    const targets = evaluate(c, byId);
    const refs = [c.koffiRef, c.jsRef].filter((id) => id && byId.has(id));
    const nsText = c.bytes ? `${formatNs(c.ns)} (${(c.bytes / c.ns).toFixed(1)} GB/s)` : formatNs(c.ns);
    rows.push([
      c.kind === 'export' ? c.label : `· ${c.label}`,
      nsText,
      ...['floor.a', 'floor.b', 'floor.c', 'floor.d', 'floor.e'].map((id) => ratio(c, id)),
      refs.map((id) => `${ratio(c, id)} × ${id}`).join(', ') || '',
      targets
        .map((t) =>
          t.absent
            ? `${t.text}: absent`
            : `${t.text}: ${t.mode === 'ns' ? formatNs(t.value) : t.value.toFixed(2)} ${t.pass ? 'pass' : 'MISS'}`,
        )
        .join('; '),
    ]);
    results.push({
      id: c.id,
      kind: c.kind,
      label: c.label,
      expr: c.expr,
      ns: c.ns,
      samples: c.samples,
      callsPerRound: c.n,
      gbPerSecond: c.bytes ? c.bytes / c.ns : undefined,
      targets,
    });
  }
  const churned = churn();
  const rss = churned.rss || [];
  const churnRatio = rss.length > 1 ? rss[rss.length - 1] / rss[1] : NaN;
  const churnPass = Math.abs(churnRatio - 1) <= 0.1;
  rows.push([
    `churn: ${churned.views || 0} fresh views, ${rss.length} rounds`,
    churned.error ? 'failed' : `${(rss[1] / MIB).toFixed(0)} → ${(rss[rss.length - 1] / MIB).toFixed(0)} MiB RSS`,
    '',
    '',
    '',
    '',
    '',
    '',
    churned.error
      ? `child failed: ${churned.error}`
      : `last/second within 10%: ${churnRatio.toFixed(3)} ${churnPass ? 'pass' : 'MISS'}`,
  ]);

  const heap = require('./layout.js').heap();
  const heapPass = !heap.error && heap.ratio <= 0.55;
  rows.push([
    `heap per live view of struct tm (${heap.views || 0} held)`,
    heap.error ? 'failed' : `${heap.view.toFixed(1)} B (DataView ${heap.dataView.toFixed(1)} B)`,
    '',
    '',
    '',
    '',
    '',
    '',
    heap.error
      ? `child failed: ${heap.error}`
      : `≤ 0.55 × a DataView: ${heap.ratio.toFixed(2)} ${heapPass ? 'pass' : 'MISS'}`,
  ]);
  const memory = registryMemory();
  const memoryPass = !memory.error && memory.registry <= 200;
  if (memory.error) {
    rows.push(['bytes per recorded live address', 'failed', '', '', '', '', '', '', `child failed: ${memory.error}`]);
  } else {
    rows.push([
      `bytes per recorded live address, ${memory.count} Buffers of 16 B, vs not passed`,
      `${memory.perAddress.toFixed(0)} B`,
      '',
      '',
      '',
      '',
      '',
      '',
      `of which the floor below and the registry's own`,
    ]);
    rows.push([
      "· floor: V8 moving a small Buffer's bytes off the heap (what any address costs)",
      `${memory.floor.toFixed(0)} B`,
      '',
      '',
      '',
      '',
      '',
      '',
      '',
    ]);
    rows.push([
      "registry's own per recorded address (vs the floor)",
      `${memory.registry.toFixed(0)} B`,
      '',
      '',
      '',
      '',
      '',
      '',
      `≤ 200 B: ${memory.registry.toFixed(0)} ${memoryPass ? 'pass' : 'MISS'}`,
    ]);
  }

  console.log(
    table(['case (· = yardstick)', 'per call', '×a', '×b', '×c', '×d', '×e', 'vs koffi / JS', 'target: figure'], rows),
  );

  const targets = results.flatMap((r) => r.targets);
  const all = targets.filter((t) => !t.absent);
  const passed = all.filter((t) => t.pass).length + (churnPass ? 1 : 0) + (heapPass ? 1 : 0) + (memoryPass ? 1 : 0);
  const absent = targets.length - all.length;
  console.log(
    `\ntargets: ${passed} of ${all.length + 3} met${absent ? `; ${absent} not measured (yardstick absent)` : ''}`,
  );

  fs.writeFileSync(
    path.join(__dirname, 'results.json'),
    `${JSON.stringify(
      {
        command,
        node: process.version,
        platform: `${process.platform}-${process.arch}`,
        cpu,
        cpus: os.cpus().length,
        koffi: koffi ? koffi.version : null,
        date: new Date().toISOString(),
        rounds: ROUNDS,
        secondsPerRound: SECONDS,
        cases: results,
        churn: { ...churned, lastOverSecond: churnRatio, pass: churnPass },
        layoutHeap: { ...heap, pass: heapPass },
        registryMemory: { ...memory, pass: memoryPass },
      },
      null,
      2,
    )}\n`,
  );
  require('./sweeping').run({ seconds: SECONDS, filter: FILTER, resultsFile: path.join(__dirname, 'results.json') });
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

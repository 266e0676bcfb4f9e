'use strict';
// The typed-layout rows of `npm run bench`: field access through a view
// against a hand-written DataView view class and the Buffer methods;
// sweeps over 100,000 records by every documented way against a
// Float64Array stride loop and a hand-written DataView class made per
// element; read/write of a struct tm against hand-written DataView code and
// koffi; making views (of a struct, of a new array type) against a DataView
// and a sweep; following a pointer field. bench/run.js measures these in
// the same run as everything else; heap() measures the heap per live view
// in a child process.
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const layout = require('../lib/layout/index.js');

const TM = {
  tm_sec: 'int',
  tm_min: 'int',
  tm_hour: 'int',
  tm_mday: 'int',
  tm_mon: 'int',
  tm_year: 'int',
  tm_wday: 'int',
  tm_yday: 'int',
  tm_isdst: 'int',
  tm_gmtoff: 'long',
  tm_zone: 'char*',
};
const SAMPLE = {
  tm_sec: 1,
  tm_min: 2,
  tm_hour: 3,
  tm_mday: 4,
  tm_mon: 5,
  tm_year: 125,
  tm_wday: 6,
  tm_yday: 7,
  tm_isdst: 0,
  tm_gmtoff: 3600,
  tm_zone: 'CET',
};
const RECORDS = 100000;

// ------------------------------------------------------------ hand-written yardsticks

class HandNumbers {
  constructor(dv, o) {
    this.dv = dv;
    this.o = o;
  }

  get count() {
    return this.dv.getInt32(this.o, true);
  }

  get ratio() {
    return this.dv.getFloat64(this.o + 8, true);
  }
}

class HandRecord {
  constructor(dv, o) {
    this.dv = dv;
    this.o = o;
  }

  get id() {
    return this.dv.getInt32(this.o, true);
  }

  get value() {
    return this.dv.getFloat64(this.o + 8, true);
  }
}

function decodeTm(dv, o) {
  return {
    tm_sec: dv.getInt32(o, true),
    tm_min: dv.getInt32(o + 4, true),
    tm_hour: dv.getInt32(o + 8, true),
    tm_mday: dv.getInt32(o + 12, true),
    tm_mon: dv.getInt32(o + 16, true),
    tm_year: dv.getInt32(o + 20, true),
    tm_wday: dv.getInt32(o + 24, true),
    tm_yday: dv.getInt32(o + 28, true),
    tm_isdst: dv.getInt32(o + 32, true),
    tm_gmtoff: dv.getBigInt64(o + 40, true),
  };
}

function encodeTm(dv, o, v) {
  dv.setInt32(o, v.tm_sec, true);
  dv.setInt32(o + 4, v.tm_min, true);
  dv.setInt32(o + 8, v.tm_hour, true);
  dv.setInt32(o + 12, v.tm_mday, true);
  dv.setInt32(o + 16, v.tm_mon, true);
  dv.setInt32(o + 20, v.tm_year, true);
  dv.setInt32(o + 24, v.tm_wday, true);
  dv.setInt32(o + 28, v.tm_yday, true);
  dv.setInt32(o + 32, v.tm_isdst, true);
  dv.setBigInt64(o + 40, v.tm_gmtoff, true);
}

// The same code as a call of its own: a branch never taken makes each too
// large for the engine to inline into the loop that calls it, as read and
// write, which serve every type, are never inlined into theirs. Inlined,
// the engine can take the checks of the stores and the loads of the one
// value object out of the loop, and on Node 24 and 26 it does.
const unrolled = (name, call) =>
  new Function(
    'encodeTm',
    'decodeTm',
    `return function ${name}(dv, o, v) {
      if (o < 0) { ${Array.from({ length: 24 }, (_, i) => `dv.setInt32(${i * 2}, ${i} + dv.getInt32(${i}, true), true);`).join(' ')} }
      return ${call};
    };`,
  )(encodeTm, decodeTm);
const encodeTmCalled = unrolled('encodeTmCalled', 'encodeTm(dv, o, v)');
const decodeTmCalled = unrolled('decodeTmCalled', 'decodeTm(dv, o)');

// What refusing unknown keys cannot avoid: enumerating the value's keys.
function countKeys(v) {
  let n = 0;
  for (const _ in v) n++;
  return n;
}

function cases(koffi) {
  const tm = layout.struct(TM, { name: 'tm' });
  const sample = { ...SAMPLE, tm_gmtoff: BigInt(SAMPLE.tm_gmtoff) };
  const memory = layout.alloc(tm, sample);
  const writeTarget = layout.alloc(tm);
  const view = layout.view(tm, memory);
  const numbers = layout.struct({ count: 'int32_t', ratio: 'double' });
  const numberMemory = layout.alloc(numbers, { count: 42, ratio: 0.5 });
  const numberView = layout.view(numbers, numberMemory);
  const handNumbers = new HandNumbers(
    new DataView(numberMemory.buffer, numberMemory.byteOffset, numberMemory.length),
    0,
  );
  const ab = memory.buffer;
  const samples = Array.from({ length: 16 }, (_, i) => ({ ...sample, tm_zone: `Z${i}` }));

  // struct tm without its char*: numbers only.
  const { tm_zone: zone, ...numberFields } = TM; // eslint-disable-line camelcase, no-unused-vars
  const tmNumbers = layout.struct(numberFields, { name: 'tm_numbers' });
  const { tm_zone: sampleZone, ...numberSample } = sample; // eslint-disable-line camelcase, no-unused-vars
  const tmNumbersMemory = layout.alloc(tmNumbers, numberSample);
  const tmNumbersTarget = layout.alloc(tmNumbers);
  const tmDv = new DataView(tmNumbersMemory.buffer, tmNumbersMemory.byteOffset, tmNumbersMemory.length);
  const tmTargetDv = new DataView(tmNumbersTarget.buffer, tmNumbersTarget.byteOffset, tmNumbersTarget.length);

  // 100,000 records of 24 bytes, a double at offset 8.
  const rec = layout.struct({ id: 'int32_t', value: 'double', weight: 'double' }, { name: 'rec' });
  const recArray = layout.array(rec, RECORDS);
  const recMemory = layout.alloc(recArray);
  const recDv = new DataView(recMemory.buffer, recMemory.byteOffset, recMemory.length);
  for (let i = 0; i < RECORDS; i++) recDv.setFloat64(i * 24 + 8, i % 7, true);
  const expectedSum = Array.from({ length: RECORDS }, (_, i) => i % 7).reduce((a, b) => a + b, 0);
  const stride = new Float64Array(recMemory.buffer, recMemory.byteOffset, RECORDS * 3);
  const recs = layout.view(recArray, recMemory);
  const size = rec.size;

  // Each sweep is compiled on its own over its own bindings, as bench/run.js
  // compiles each row's loop, so that no two share a context or feedback.
  const bound = { RECORDS, size, stride, recDv, recs, layout, rec, recMemory, HandRecord };
  const sweep = (body) =>
    new Function(
      ...Object.keys(bound),
      `return function sweep() {
      let s = 0;
      ${body}
      return s;
    };`,
    )(...Object.values(bound));
  const sums = {
    stride: sweep('for (let i = 0; i < RECORDS; i++) s += stride[i * 3 + 1];'),
    dataView: sweep('for (let i = 0; i < RECORDS; i++) s += recDv.getFloat64(i * size + 8, true);'),
    hand: sweep('for (let i = 0; i < RECORDS; i++) s += new HandRecord(recDv, i * size).value;'),
    cursor: sweep('const c = recs.cursor(); for (let i = 0; i < RECORDS; i++) s += c.seek(i).value;'),
    cursorOf: sweep('for (const e of recs.cursor()) s += e.value;'),
    index: sweep('for (let i = 0; i < RECORDS; i++) s += recs[i].value;'),
    at: sweep('for (let i = 0; i < RECORDS; i++) s += recs.at(i).value;'),
    iterator: sweep('for (const e of recs) s += e.value;'),
    forEach: sweep('recs.forEach((e) => { s += e.value; });'),
    viewEach: sweep('for (let i = 0; i < RECORDS; i++) s += layout.view(rec, recMemory, i * size).value;'),
  };

  // A pointer field whose target JavaScript allocated.
  const node = layout.struct({ value: 'int', next: layout.pointer(() => node) }, { name: 'node' });
  const tail = layout.alloc(node, { value: 2 });
  const head = layout.alloc(node, { value: 1, next: layout.view(node, tail) });
  const headView = layout.view(node, head);

  // What read and write cannot avoid beyond the hand-written code: finding
  // the Buffer's DataView (one WeakMap lookup), and for write, refusing
  // keys the struct does not have before anything is written.
  const dataViews = new WeakMap([
    [tmNumbersMemory, tmDv],
    [tmNumbersTarget, tmTargetDv],
  ]);
  const decodeTmLooked = (buffer, o) => decodeTm(dataViews.get(buffer), o);
  const refuseUnknown = new Function(
    'v',
    `for (const k in v) {
    switch (k) { ${Object.keys(numberFields)
      .map((k) => `case '${k}':`)
      .join(' ')} break; default: throw new TypeError(k); }
  }`,
  );
  const encodeTmChecked = (buffer, o, v) => {
    refuseUnknown(v);
    encodeTm(dataViews.get(buffer), o, v);
  };
  // What the engine charges for an index served by a proxy on the
  // prototype chain, with nothing behind it.
  const trapped = Object.create(new Proxy({}, { get: () => 1 }));
  const trappedSum = () => {
    let s = 0;
    for (let i = 0; i < RECORDS; i++) s += trapped[i];
    return s;
  };

  const context = {
    layout,
    tm,
    memory,
    writeTarget,
    view,
    sample,
    samples,
    numbers,
    numberMemory,
    numberView,
    ab,
    size: tm.size,
    handNumbers,
    tmNumbers,
    tmNumbersMemory,
    tmNumbersTarget,
    tmDv,
    tmTargetDv,
    numberSample,
    decodeTm,
    encodeTm,
    sums,
    rec,
    recMemory,
    RECORDS,
    headView,
    decodeTmLooked,
    encodeTmChecked,
    encodeTmCalled,
    decodeTmCalled,
    countKeys,
    trappedSum,
  };
  const ratioOffset = numbers.offsetof('ratio');
  const isSum = (r) => r === expectedSum;
  const list = [
    {
      id: 'js.readInt32LE',
      label: 'buf.readInt32LE(off)',
      expr: 'numberMemory.readInt32LE(0)',
      check: (r) => r === 42,
    },
    {
      id: 'js.readDoubleLE',
      label: 'buf.readDoubleLE(off)',
      expr: `numberMemory.readDoubleLE(${ratioOffset})`,
      check: (r) => r === 0.5,
    },
    { id: 'js.writeInt32LE', label: 'buf.writeInt32LE(v, off)', expr: 'numberMemory.writeInt32LE(42, 0)' },
    {
      id: 'js.writeDoubleLE',
      label: 'buf.writeDoubleLE(v, off)',
      expr: `numberMemory.writeDoubleLE(0.5, ${ratioOffset})`,
    },
    { id: 'js.dataView', label: 'new DataView(ab, off, size)', expr: 'new DataView(ab, 0, size)' },
    {
      id: 'js.handFields',
      label: 'hand-written DataView view class: .count + .ratio',
      expr: 'handNumbers.count + handNumbers.ratio',
      check: (r) => r === 42.5,
    },
    {
      id: 'js.decodeTm',
      label: 'hand-written DataView decoder of struct tm numbers',
      expr: 'decodeTm(tmDv, 0)',
      check: (r) => r.tm_year === 125,
    },
    {
      id: 'js.encodeTm',
      label: 'hand-written DataView encoder of struct tm numbers',
      expr: 'encodeTm(tmTargetDv, 0, numberSample)',
    },
    {
      id: 'js.decodeTmLooked',
      label: 'floor of read: the decoder + a WeakMap lookup of the DataView',
      expr: 'decodeTmLooked(tmNumbersMemory, 0)',
      check: (r) => r.tm_year === 125,
    },
    {
      id: 'js.encodeTmChecked',
      label: 'floor of write: the encoder + lookup + for…in refusing unknown keys',
      expr: 'encodeTmChecked(tmNumbersTarget, 0, numberSample)',
    },
    {
      id: 'js.decodeTmCalled',
      label: 'the decoder as a call the loop does not inline',
      expr: 'decodeTmCalled(tmDv, 0)',
      jsRef: 'js.decodeTm',
      check: (r) => r.tm_year === 125,
    },
    {
      id: 'js.encodeTmCalled',
      label: 'the encoder as a call the loop does not inline',
      expr: 'encodeTmCalled(tmTargetDv, 0, numberSample)',
      jsRef: 'js.encodeTm',
    },
    {
      id: 'floor.tmKeys',
      label: "floor of refusing unknown keys: for…in over the value's 10 keys alone",
      expr: 'countKeys(numberSample)',
      jsRef: 'js.encodeTm',
      check: (r) => r === 10,
    },
    {
      id: 'js.sumDataView',
      label: 'floor of a sweep: sum by DataView getFloat64, no objects',
      expr: 'sums.dataView()',
      check: isSum,
    },
    {
      id: 'js.trapped',
      label: 'floor of a[i]: 100,000 o[i] served by a bare proxy on the prototype chain',
      expr: 'trappedSum()',
      check: (r) => r === RECORDS,
    },
    {
      id: 'js.sumStride',
      label: 'sum of 100,000 records: Float64Array stride loop',
      expr: 'sums.stride()',
      check: isSum,
    },
    {
      id: 'js.sumHand',
      label: 'sum of 100,000 records: hand-written DataView class per element',
      expr: 'sums.hand()',
      check: isSum,
    },
    {
      id: 'layout.getInt32',
      label: 'view.count (int32_t)',
      expr: 'numberView.count',
      targets: [['js.readInt32LE', 1.5]],
      jsRef: 'js.readInt32LE',
      check: (r) => r === 42,
    },
    {
      id: 'layout.getDouble',
      label: 'view.ratio (double)',
      expr: 'numberView.ratio',
      targets: [['js.readDoubleLE', 1.5]],
      jsRef: 'js.readDoubleLE',
      check: (r) => r === 0.5,
    },
    {
      id: 'layout.setInt32',
      label: 'view.count = 42',
      expr: '(numberView.count = 42)',
      targets: [['js.writeInt32LE', 1.5]],
      jsRef: 'js.writeInt32LE',
    },
    {
      id: 'layout.setDouble',
      label: 'view.ratio = 0.5',
      expr: '(numberView.ratio = 0.5)',
      targets: [['js.writeDoubleLE', 1.5]],
      jsRef: 'js.writeDoubleLE',
    },
    {
      id: 'layout.fields',
      label: 'view.count + view.ratio',
      expr: 'numberView.count + numberView.ratio',
      targets: [['js.handFields', 1.5]],
      jsRef: 'js.handFields',
      check: (r) => r === 42.5,
    },
    {
      id: 'layout.sumCursor',
      label: 'sum of 100,000 records: a.cursor(), c.seek(i).value',
      expr: 'sums.cursor()',
      targets: [
        ['js.sumHand', 2],
        ['js.sumStride', 3],
      ],
      jsRef: 'js.sumDataView',
      check: isSum,
    },
    {
      id: 'layout.sumCursorOf',
      label: 'sum of 100,000 records: for (const e of a.cursor())',
      expr: 'sums.cursorOf()',
      jsRef: 'js.sumStride',
      check: isSum,
    },
    {
      id: 'layout.sumViewEach',
      label: 'sum of 100,000 records: view(rec, buf, i * 24) each',
      expr: 'sums.viewEach()',
      jsRef: 'js.sumStride',
      check: isSum,
    },
    {
      id: 'layout.sumForEach',
      label: 'sum of 100,000 records: a.forEach(e => …)',
      expr: 'sums.forEach()',
      jsRef: 'js.sumStride',
      check: isSum,
    },
    {
      id: 'layout.sumIterator',
      label: 'sum of 100,000 records: for (const e of a)',
      expr: 'sums.iterator()',
      jsRef: 'js.sumStride',
      check: isSum,
    },
    {
      id: 'layout.sumAt',
      label: 'sum of 100,000 records: a.at(i).value',
      expr: 'sums.at()',
      jsRef: 'js.sumStride',
      check: isSum,
    },
    {
      id: 'layout.sumIndex',
      label: 'sum of 100,000 records: a[i].value',
      expr: 'sums.index()',
      jsRef: 'js.trapped',
      check: isSum,
    },
    {
      id: 'layout.firstArrayView',
      label: 'view(array(rec, 100000), buf), a new array type each call',
      expr: 'layout.view(layout.array(rec, RECORDS), recMemory)',
      targets: [['js.sumHand', 0.05]],
      jsRef: 'js.sumHand',
      check: (r) => r.length === RECORDS,
    },
    {
      id: 'layout.view',
      label: 'view(struct tm, buf)',
      expr: 'layout.view(tm, memory)',
      targets: [['js.dataView', 0.6]],
      jsRef: 'js.dataView',
      check: (r) => r.tm_sec === 1,
    },
    {
      id: 'layout.readNumbers',
      label: 'read(struct tm numbers, buf, 0)',
      expr: 'layout.read(tmNumbers, tmNumbersMemory, 0)',
      targets: [['js.decodeTm', 1.5]],
      jsRef: 'js.decodeTmLooked',
      floors: ['js.decodeTmCalled'],
      check: (r) => r.tm_year === 125 && r.tm_gmtoff === 3600n,
    },
    {
      id: 'layout.writeNumbers',
      label: 'write(struct tm numbers, buf, 0, value)',
      expr: 'layout.write(tmNumbers, tmNumbersTarget, 0, numberSample)',
      targets: [['js.encodeTm', 1.5]],
      jsRef: 'js.encodeTmChecked',
      floors: ['js.encodeTmCalled', 'floor.tmKeys'],
    },
    {
      id: 'layout.read',
      label: 'read(struct tm, buf, 0)',
      expr: 'layout.read(tm, memory, 0)',
      check: (r) => r.tm_zone === 'CET' && r.tm_year === 125,
    },
    { id: 'layout.write', label: 'write(struct tm, buf, 0, value)', expr: 'layout.write(tm, writeTarget, 0, sample)' },
    // Without a target: a different tm_zone each call, so each write makes
    // a new copy of the string.
    {
      id: 'layout.writeNewZone',
      label: 'write(struct tm, …) with a new tm_zone each call',
      expr: 'layout.write(tm, writeTarget, 0, samples[k++ & 15])',
    },
    { id: 'layout.getString', label: 'view.tm_zone (char*)', expr: 'view.tm_zone', check: (r) => r === 'CET' },
    {
      id: 'layout.followPointer',
      label: 'view.next.value (a T* field)',
      expr: 'headView.next.value',
      check: (r) => r === 2,
    },
  ];
  if (koffi) {
    const koffiTm = koffi.struct({ ...TM, tm_zone: 'const char *' });
    Object.assign(context, { koffi, koffiTm });
    list.push(
      {
        id: 'koffi.decodeTm',
        label: 'koffi.decode(buf, 0, struct tm)',
        expr: 'koffi.decode(memory, 0, koffiTm)',
        check: (r) => r.tm_zone === 'CET' && r.tm_year === 125,
      },
      {
        id: 'koffi.encodeTm',
        label: 'koffi.encode(buf, 0, struct tm, value)',
        expr: 'koffi.encode(writeTarget, 0, koffiTm, sample)',
        koffi: true,
      },
    );
    // ≥ 6 × faster than koffi.decode, ≥ 3 × faster than koffi.encode.
    list.find((c) => c.id === 'layout.read').targets = [['koffi.decodeTm', 0.166]];
    list.find((c) => c.id === 'layout.read').koffiRef = 'koffi.decodeTm';
    list.find((c) => c.id === 'layout.write').targets = [['koffi.encodeTm', 0.333]];
    list.find((c) => c.id === 'layout.write').koffiRef = 'koffi.encodeTm';
    list.find((c) => c.id === 'layout.writeNewZone').koffiRef = 'koffi.encodeTm';
  }
  list.push(...cdefCases(koffi, context));
  for (const c of list) {
    c.kind = c.id.startsWith('layout.') ? 'export' : c.id.split('.')[0];
    c.context = context;
  }
  return list;
}

// Heap per live view against a DataView over the same bytes, from a child
// with --expose-gc (bench/layout-heap.js): { view, dataView, ratio } in
// bytes, or { error }.
function heap() {
  const child = spawnSync(process.execPath, ['--expose-gc', path.join(__dirname, 'layout-heap.js')], {
    encoding: 'utf8',
  });
  if (child.status !== 0) {
    return { error: (child.stderr || '').trim() || `exit ${child.status} ${child.signal || ''}` };
  }
  return JSON.parse(child.stdout);
}

// cdef of a header of 30 structs, a new text each call (a comment makes
// it new), against koffi.struct building the same 30 types; and the same
// text again, which the cache serves.
const CDEF_STRUCTS = 30;
function cdefCases(koffi, context) {
  const header = Array.from(
    { length: CDEF_STRUCTS },
    (_, i) => `struct s${i} {
  int a; unsigned long b; char name[16]; double d; struct s${Math.max(0, i - 1)} *prev; short flags : 3, mode : 5;
};`,
  ).join('\n');
  Object.assign(context, { header });
  const fresh = {
    id: 'layout.cdef30',
    label: `cdef(${CDEF_STRUCTS}-struct header), a new text`,
    // biome-ignore lint/suspicious/noTemplateCurlyInString: the expression is source text
    expr: 'layout.cdef(`${header}//${k++}`)',
    check: (r) => r[`struct s${CDEF_STRUCTS - 1}`].size === 56,
  };
  const cached = {
    id: 'layout.cdef30Cached',
    label: `cdef(${CDEF_STRUCTS}-struct header), the same text`,
    expr: 'layout.cdef(header)',
    targets: [['layout.cdef30', 0.01]],
    check: (r) => r['struct s0'].size === 56,
  };
  // The floors under the fresh row: its tokenizing alone, and the
  // constructors alone building the same 30 types from the types cdef
  // passes them.
  const { tokenize } = require('../lib/layout/cdef/tokenize.js');
  const [int, ulong, char, double, short] = ['int', 'unsigned long', 'char', 'double', 'short'].map((n) =>
    layout.typeOf(n),
  );
  context.tokenize = tokenize;
  context.constructStructs = () => {
    let last;
    for (let i = 0; i < CDEF_STRUCTS; i++) {
      const prev = layout.pointer(() => last);
      last = layout.struct(
        [
          ['a', int],
          ['b', ulong],
          ['name', layout.array(char, 16)],
          ['d', double],
          ['prev', prev],
          ['flags', layout.bits(short, 3)],
          ['mode', layout.bits(short, 5)],
        ],
        { name: `s${i}` },
      );
    }
    return last;
  };
  const tokenizing = {
    id: 'floor.cdef30Tokenize',
    label: `floor: tokenizing the ${CDEF_STRUCTS}-struct header alone`,
    // biome-ignore lint/suspicious/noTemplateCurlyInString: the expression is source text
    expr: 'tokenize(`${header}//${k++}`)',
    check: (r) => r.tokens.length === CDEF_STRUCTS * 35 + 1,
  };
  const constructing = {
    id: 'floor.cdef30Constructors',
    label: `floor: the constructors alone, the same ${CDEF_STRUCTS} types`,
    expr: 'constructStructs()',
    check: (r) => r.size === 56,
  };
  // The same parse with its result not kept: what the cache's holding of
  // the last results costs the collector.
  const { Parser } = require('../lib/layout/cdef/parse.js');
  const hostTypes = require('../lib/layout/model/types.js').typesFor(undefined);
  context.parseUnkept = (text) =>
    new Parser(text, { bitfields: hostTypes.abi.bitfields, types: hostTypes, strict: undefined }).parse();
  const unkept = {
    id: 'floor.cdef30Unkept',
    label: `floor: the same parse, its result not kept`,
    // biome-ignore lint/suspicious/noTemplateCurlyInString: the expression is source text
    expr: 'parseUnkept(`${header}//${k++}`)',
    check: (r) => r[`struct s${CDEF_STRUCTS - 1}`].size === 56,
  };
  const list = [fresh, cached, tokenizing, constructing, unkept];
  if (koffi) {
    context.koffiStructs = () => {
      let last;
      for (let i = 0; i < CDEF_STRUCTS; i++) {
        last = koffi.struct({
          a: 'int',
          b: 'unsigned long',
          name: koffi.array('char', 16),
          d: 'double',
          prev: 'void *',
          flags: 'short',
        });
      }
      return last;
    };
    list.push({
      id: 'koffi.struct30',
      label: `koffi.struct × ${CDEF_STRUCTS}, the same types`,
      expr: 'koffiStructs()',
      koffi: true,
    });
    fresh.targets = [['koffi.struct30', 1]];
    for (const c of [fresh, tokenizing, constructing, unkept]) c.koffiRef = 'koffi.struct30';
  }
  return list;
}

module.exports = { cases, heap, TM, SAMPLE };

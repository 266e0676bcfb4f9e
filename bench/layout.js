'use strict';
// The typed-layout rows of `npm run bench`: field access through a view
// against the Buffer methods it stands for, read/write of a struct tm
// against koffi's decode/encode of the same struct, and making a view
// against making a DataView. bench/run.js measures these in the same run
// as everything else.
const layout = require('../lib/layout/index.js');

const TM = {
  tm_sec: 'int', tm_min: 'int', tm_hour: 'int', tm_mday: 'int', tm_mon: 'int',
  tm_year: 'int', tm_wday: 'int', tm_yday: 'int', tm_isdst: 'int',
  tm_gmtoff: 'long', tm_zone: 'char*',
};
const SAMPLE = {
  tm_sec: 1, tm_min: 2, tm_hour: 3, tm_mday: 4, tm_mon: 5, tm_year: 125,
  tm_wday: 6, tm_yday: 7, tm_isdst: 0, tm_gmtoff: 3600, tm_zone: 'CET',
};

function cases(koffi) {
  const tm = layout.struct(TM, { name: 'tm' });
  const sample = { ...SAMPLE, tm_gmtoff: BigInt(SAMPLE.tm_gmtoff) };
  const memory = layout.alloc(tm, sample);
  const writeTarget = layout.alloc(tm);
  const view = layout.view(tm, memory);
  const numbers = layout.struct({ count: 'int32_t', ratio: 'double' });
  const numberMemory = layout.alloc(numbers, { count: 42, ratio: 0.5 });
  const numberView = layout.view(numbers, numberMemory);
  const ab = memory.buffer;
  const samples = Array.from({ length: 16 }, (_, i) => ({ ...sample, tm_zone: `Z${i}` }));
  const context = {
    layout, tm, memory, writeTarget, view, sample, samples, numbers, numberMemory, numberView, ab,
    size: tm.size,
  };
  const ratioOffset = numbers.offsetof('ratio');
  const list = [
    { id: 'js.readInt32LE', label: 'buf.readInt32LE(off)', expr: 'numberMemory.readInt32LE(0)', check: (r) => r === 42 },
    { id: 'js.readDoubleLE', label: 'buf.readDoubleLE(off)', expr: `numberMemory.readDoubleLE(${ratioOffset})`, check: (r) => r === 0.5 },
    { id: 'js.writeInt32LE', label: 'buf.writeInt32LE(v, off)', expr: 'numberMemory.writeInt32LE(42, 0)' },
    { id: 'js.writeDoubleLE', label: 'buf.writeDoubleLE(v, off)', expr: `numberMemory.writeDoubleLE(0.5, ${ratioOffset})` },
    { id: 'js.dataView', label: 'new DataView(ab, off, size)', expr: 'new DataView(ab, 0, size)' },
    { id: 'layout.getInt32', label: 'view.count (int32_t)', expr: 'numberView.count', targets: [['js.readInt32LE', 1.5]], jsRef: 'js.readInt32LE', check: (r) => r === 42 },
    { id: 'layout.getDouble', label: 'view.ratio (double)', expr: 'numberView.ratio', targets: [['js.readDoubleLE', 1.5]], jsRef: 'js.readDoubleLE', check: (r) => r === 0.5 },
    { id: 'layout.setInt32', label: 'view.count = 42', expr: '(numberView.count = 42)', targets: [['js.writeInt32LE', 1.5]], jsRef: 'js.writeInt32LE' },
    { id: 'layout.setDouble', label: 'view.ratio = 0.5', expr: '(numberView.ratio = 0.5)', targets: [['js.writeDoubleLE', 1.5]], jsRef: 'js.writeDoubleLE' },
    { id: 'layout.view', label: 'view(struct tm, buf)', expr: 'layout.view(tm, memory)', targets: [['js.dataView', 2]], jsRef: 'js.dataView', check: (r) => r.tm_sec === 1 },
    { id: 'layout.read', label: 'read(struct tm, buf, 0)', expr: 'layout.read(tm, memory, 0)', check: (r) => r.tm_zone === 'CET' && r.tm_year === 125 },
    { id: 'layout.write', label: 'write(struct tm, buf, 0, value)', expr: 'layout.write(tm, writeTarget, 0, sample)' },
    // Without a target: a different tm_zone each call, so each write makes
    // a new copy of the string.
    { id: 'layout.writeNewZone', label: 'write(struct tm, …) with a new tm_zone each call', expr: 'layout.write(tm, writeTarget, 0, samples[k++ & 15])' },
  ];
  if (koffi) {
    const koffiTm = koffi.struct({ ...TM, tm_zone: 'const char *' });
    Object.assign(context, { koffi, koffiTm });
    list.push(
      { id: 'koffi.decodeTm', label: 'koffi.decode(buf, 0, struct tm)', expr: 'koffi.decode(memory, 0, koffiTm)', check: (r) => r.tm_zone === 'CET' && r.tm_year === 125 },
      { id: 'koffi.encodeTm', label: 'koffi.encode(buf, 0, struct tm, value)', expr: 'koffi.encode(writeTarget, 0, koffiTm, sample)', koffi: true },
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

// cdef of a header of 30 structs, a new text each call (a comment makes
// it new), against koffi.struct building the same 30 types; and the same
// text again, which the cache serves.
const CDEF_STRUCTS = 30;
function cdefCases(koffi, context) {
  const header = Array.from({ length: CDEF_STRUCTS }, (_, i) => `struct s${i} {
  int a; unsigned long b; char name[16]; double d; struct s${Math.max(0, i - 1)} *prev; short flags : 3, mode : 5;
};`).join('\n');
  Object.assign(context, { header });
  const fresh = {
    id: 'layout.cdef30', label: `cdef(${CDEF_STRUCTS}-struct header), a new text`, expr: "layout.cdef(`${header}//${k++}`)",
    check: (r) => r[`struct s${CDEF_STRUCTS - 1}`].size === 56,
  };
  const cached = {
    id: 'layout.cdef30Cached', label: `cdef(${CDEF_STRUCTS}-struct header), the same text`, expr: 'layout.cdef(header)',
    targets: [['layout.cdef30', 0.01]], check: (r) => r['struct s0'].size === 56,
  };
  const list = [fresh, cached];
  if (koffi) {
    context.koffiStructs = () => {
      let last;
      for (let i = 0; i < CDEF_STRUCTS; i++) {
        last = koffi.struct({
          a: 'int', b: 'unsigned long', name: koffi.array('char', 16), d: 'double', prev: 'void *', flags: 'short',
        });
      }
      return last;
    };
    list.push({ id: 'koffi.struct30', label: `koffi.struct × ${CDEF_STRUCTS}, the same types`, expr: 'koffiStructs()', koffi: true });
    fresh.targets = [['koffi.struct30', 1]];
    fresh.koffiRef = 'koffi.struct30';
  }
  return list;
}

module.exports = { cases, TM, SAMPLE };

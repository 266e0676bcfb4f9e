'use strict';
// The array-view rows of `npm run bench`: summing one double of 100,000
// records by columns (a flat field and a nested one), against the
// Float64Array stride loop and the hand-written DataView class of
// bench/layout.js; for … of and a[i] against the fastest way; and the
// floors under them. bench/run.js measures these in the same run as
// everything else.
const layout = require('../lib/layout/index.js');

const RECORDS = 100000;

function cases() {
  // The records of bench/layout.js (24 bytes, a double at offset 8), and
  // the same bytes as records whose double is a nested struct's field.
  const rec = layout.struct({ id: 'int32_t', value: 'double', weight: 'double' }, { name: 'rec' });
  const nested = layout.struct(
    { id: 'int32_t', pos: layout.struct({ x: 'double', y: 'double' }, { name: 'pos' }) },
    { name: 'nested' },
  );
  const memory = layout.alloc(layout.array(rec, RECORDS));
  const dv = new DataView(memory.buffer, memory.byteOffset, memory.length);
  for (let i = 0; i < RECORDS; i++) dv.setFloat64(i * 24 + 8, i % 7, true);
  const expected = Array.from({ length: RECORDS }, (_, i) => i % 7).reduce((a, b) => a + b, 0);
  const recs = layout.view(layout.array(rec, RECORDS), memory);
  const nests = layout.view(layout.array(nested, RECORDS), memory);
  const stride = new Float64Array(memory.buffer, memory.byteOffset, RECORDS * 3);

  // A column's get(i) without the column: an object holding a typed array
  // made for the sweep, as a column is, whose method reads element i * 3
  // of it, checked as get(i) checks.
  class Strided {
    constructor(t, length) {
      this.t = t;
      this.length = length;
    }

    get(i) {
      if (i >= 0 && i < this.length) {
        const x = this.t[i * 3];
        if (x !== undefined) return x;
      }
      return undefined;
    }
  }

  // for … of with a new object per element, without the layer: an
  // iterator whose next() gives a hand-written DataView class.
  class HandRecord {
    constructor(view, o) {
      this.dv = view;
      this.o = o;
    }

    get value() {
      return this.dv.getFloat64(this.o + 8, true);
    }
  }
  class HandSteps {
    constructor(n) {
      this.i = 0;
      this.n = n;
    }

    next() {
      if (this.i < this.n) return { value: new HandRecord(dv, 24 * this.i++), done: false };
      return { value: undefined, done: true };
    }
  }
  const handIterable = {
    [Symbol.iterator]() {
      return new HandSteps(RECORDS);
    },
  };

  // Each sweep compiled on its own, as bench/run.js compiles each row.
  const bound = {
    RECORDS,
    recs,
    nests,
    stride,
    Strided,
    buffer: memory.buffer,
    offset: memory.byteOffset + 8,
    handIterable,
  };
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
    column: sweep("const c = recs.column('value'); for (let i = 0; i < c.length; i++) s += c.get(i);"),
    nested: sweep("const c = nests.column('pos.x'); for (let i = 0; i < c.length; i++) s += c.get(i);"),
    strided: sweep(
      'const c = new Strided(new Float64Array(buffer, offset, (RECORDS - 1) * 3 + 1), RECORDS); for (let i = 0; i < c.length; i++) s += c.get(i);',
    ),
    handOf: sweep('for (const e of handIterable) s += e.value;'),
    iterator: sweep('for (const e of recs) s += e.value;'),
    cursorOf: sweep('for (const e of recs.cursor()) s += e.value;'),
    cursor: sweep('const c = recs.cursor(); for (let i = 0; i < RECORDS; i++) s += c.seek(i).value;'),
    at: sweep('for (let i = 0; i < RECORDS; i++) s += recs.at(i).value;'),
    index: sweep('for (let i = 0; i < RECORDS; i++) s += recs[i].value;'),
  };
  const isSum = (r) => r === expected;
  const context = { sums };
  const list = [
    {
      id: 'js.sumStrided',
      label: 'floor of a column: get(i) of an object over a Float64Array, no column',
      expr: 'sums.strided()',
      check: isSum,
    },
    {
      id: 'js.sumHandOf',
      label: 'floor of for … of: an iterator giving a hand-written DataView class per element',
      expr: 'sums.handOf()',
      check: isSum,
    },
    {
      id: 'arrays.sumColumn',
      label: "sum of 100,000 records: c = a.column('value'), c.get(i)",
      expr: 'sums.column()',
      targets: [
        ['js.sumHand', 2],
        ['js.sumStride', 1.5],
      ],
      jsRef: 'js.sumStrided',
      check: isSum,
    },
    {
      id: 'arrays.sumColumnNested',
      label: "sum of 100,000 records: c = a.column('pos.x'), c.get(i)",
      expr: 'sums.nested()',
      targets: [['js.sumStride', 1.5]],
      jsRef: 'js.sumStrided',
      check: isSum,
    },
    {
      id: 'arrays.sumCursor',
      label: 'sum of 100,000 records: c = a.cursor(), c.seek(i).value',
      expr: 'sums.cursor()',
      targets: [
        ['js.sumHand', 2],
        ['js.sumStride', 3],
      ],
      jsRef: 'arrays.sumColumn',
      check: isSum,
    },
    {
      id: 'arrays.sumCursorOf',
      label: 'sum of 100,000 records: for (const e of a.cursor())',
      expr: 'sums.cursorOf()',
      jsRef: 'arrays.sumColumn',
      check: isSum,
    },
    {
      id: 'arrays.sumIterator',
      label: 'sum of 100,000 records: for (const e of a)',
      expr: 'sums.iterator()',
      targets: [['arrays.sumColumn', 1.5]],
      jsRef: 'js.sumHandOf',
      check: isSum,
    },
    {
      id: 'arrays.sumAt',
      label: 'sum of 100,000 records: a.at(i).value',
      expr: 'sums.at()',
      jsRef: 'arrays.sumColumn',
      check: isSum,
    },
    {
      id: 'arrays.sumIndex',
      label: 'sum of 100,000 records: a[i].value',
      expr: 'sums.index()',
      targets: [['arrays.sumAt', 10]],
      jsRef: 'js.trapped',
      check: isSum,
    },
  ];
  for (const c of list) {
    c.kind = c.id.startsWith('arrays.') ? 'export' : 'js';
    c.context = context;
  }
  return list;
}

module.exports = { cases };

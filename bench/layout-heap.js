'use strict';
// Heap per live view: 200,000 views of a struct tm over one Buffer held
// alive, against 200,000 DataViews over the same bytes, each after a
// collection. Prints { views, view, dataView, ratio } (bytes per object).
const layout = require('../lib/layout/index.js');
const { TM } = require('./layout.js');

const COUNT = 200000;

function heapFor(make) {
  const held = new Array(COUNT);
  global.gc();
  global.gc();
  const before = process.memoryUsage().heapUsed;
  for (let i = 0; i < COUNT; i++) held[i] = make(i);
  global.gc();
  global.gc();
  const after = process.memoryUsage().heapUsed;
  if (held[COUNT - 1] === null) throw new Error('unreachable');
  return (after - before) / COUNT;
}

const tm = layout.struct(TM, { name: 'tm' });
const memory = layout.alloc(tm);
layout.view(tm, memory);
const ab = memory.buffer;
// Each measured twice, the first as warm-up.
heapFor(() => layout.view(tm, memory));
const view = heapFor(() => layout.view(tm, memory));
heapFor(() => new DataView(ab, memory.byteOffset, tm.size));
const dataView = heapFor(() => new DataView(ab, memory.byteOffset, tm.size));
process.stdout.write(JSON.stringify({ views: COUNT, view, dataView, ratio: view / dataView }));

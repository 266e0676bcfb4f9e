'use strict';
// The rows of bind(): a bound call against the same prototype declared by
// hand with koffi.func; a view passed as a struct pointer against a Buffer
// passed to the same bound function; and bind of <sqlite3.h>, no function
// called, against include of it.
const fs = require('node:fs');
const layout = require('../lib/layout/index.js');

function cases(koffi) {
  if (!koffi || process.platform !== 'linux') return [];
  const libc = koffi.load(null);
  const c = layout.bind(['<stdlib.h>', '<time.h>'], { library: null, koffi });
  const timespec = c.types['struct timespec'];
  const context = {
    layout,
    koffi,
    absByHand: libc.func('int abs(int)'),
    absBound: c.functions.abs,
    timespecGet: c.functions.timespec_get,
    timespecView: layout.view(timespec, layout.alloc(timespec)),
    timespecBuffer: layout.alloc(timespec),
    TIME_UTC: c.constants.TIME_UTC,
  };
  const list = [
    {
      id: 'koffi.absByHand',
      label: 'koffi: abs(int) declared by hand with libc.func',
      expr: 'absByHand(-(k++ & 1023))',
      koffi: true,
    },
    {
      id: 'bind.call',
      label: 'bind: abs(int) from <stdlib.h>, bound',
      expr: 'absBound(-(k++ & 1023))',
      targets: [['koffi.absByHand', 1.05]],
      koffiRef: 'koffi.absByHand',
    },
    {
      id: 'bind.bufferPointer',
      label: 'bind: timespec_get(Buffer, TIME_UTC)',
      expr: 'timespecGet(timespecBuffer, TIME_UTC)',
    },
    {
      id: 'bind.viewPointer',
      label: 'bind: timespec_get(view of struct timespec, TIME_UTC)',
      expr: 'timespecGet(timespecView, TIME_UTC)',
      targets: [['bind.bufferPointer', 1.2]],
    },
  ];
  if (fs.existsSync('/usr/include/sqlite3.h')) {
    list.push(
      {
        id: 'bind.includeSqlite3',
        label: "include('<sqlite3.h>')",
        expr: "layout.include('<sqlite3.h>')",
        check: (r) => r.SQLITE_OK === 0,
      },
      {
        id: 'bind.sqlite3',
        label: "bind('<sqlite3.h>', { library, koffi }), no function called",
        expr: "layout.bind('<sqlite3.h>', { library: 'libsqlite3.so.0', koffi })",
        targets: [['bind.includeSqlite3', 0.2]],
        check: (r) => r.constants.SQLITE_OK === 0 && 'sqlite3_open' in r.functions,
      },
    );
  }
  for (const row of list) {
    row.kind = row.id.split('.')[0] === 'bind' ? 'export' : row.id.split('.')[0];
    row.context = context;
  }
  return list;
}

module.exports = { cases };

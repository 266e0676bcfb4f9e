'use strict';
// The checked-mode rows of `npm run bench`: checked calls on a Buffer's own
// memory against the raw calls (targets: ≤ 3 ×), and checked calls at a raw
// address, where the probe asks the kernel (target: ≤ 2 µs a call), beside
// the same raw calls. bench/run.js measures these in the same run as
// everything else.
const raw = require('../index.js');
const checked = require('../lib/checked');
const rawLayout = require('../lib/layout');
const checkedLayout = require('../lib/checked/layout');

const HUGE = 16 * 2 ** 30;

// The error a call raises (these rows measure refusals).
function refusal(call) {
  try {
    call();
  } catch (error) {
    return error;
  }
  throw new Error('bench/checked: the call was expected to raise');
}

function cases() {
  const int64 = Buffer.alloc(16);
  int64.writeBigInt64LE(42n, 0);
  const buf = Buffer.alloc(64);
  const writeSlot = Buffer.alloc(8);
  const text = Buffer.from('sixteen bytes ok\0');
  // Memory named by address alone, as NULL and an offset: no view to
  // prove the range inside, so every checked call asks the probe.
  const at = raw.address(int64);
  const writeAt = raw.address(writeSlot);
  const textAt = raw.address(text);
  // A view over raw memory (inside a Buffer, not at its start, so that it
  // is a view of its own): every checked access through it is probed.
  const backing = Buffer.alloc(64);
  const rawView = raw._reinterpret(raw.NULL, 16, raw.address(backing) + 8);
  const checkedView = checked._reinterpret(checked.NULL, 16, raw.address(backing) + 8);
  // A struct reached by address, through each layout API.
  const point = rawLayout.struct({ x: 'int', y: 'int' });
  const pointMemory = Buffer.alloc(64);
  const rawPoint = rawLayout.view(point, raw.address(pointMemory) + 8);
  const checkedPoint = checkedLayout.view(point, raw.address(pointMemory) + 8);
  // The same struct in memory JavaScript owns.
  const rawPointOwned = rawLayout.view(point, Buffer.alloc(64), 8);
  const checkedPointOwned = checkedLayout.view(point, Buffer.alloc(64), 8);
  const hugeRaw = () => refusal(() => raw._reinterpret(raw.NULL, HUGE, at));
  const hugeChecked = () => refusal(() => checked._reinterpret(checked.NULL, HUGE, at));
  const context = {
    raw,
    checked,
    int64,
    buf,
    writeSlot,
    text,
    at,
    writeAt,
    textAt,
    NULL: raw.NULL,
    backing,
    pointMemory,
    rawView,
    checkedView,
    rawPoint,
    checkedPoint,
    rawPointOwned,
    checkedPointOwned,
    hugeRaw,
    hugeChecked,
  };
  const list = [
    {
      id: 'checked.readInt64',
      label: 'checked readInt64(buf, 0)',
      expr: 'checked.readInt64(int64, 0)',
      targets: [['readInt64', 3]],
      check: (r) => r === 42,
    },
    {
      id: 'checked.address',
      label: 'checked address(buf, 0)',
      expr: 'checked.address(buf, 0)',
      targets: [['address', 3]],
    },
    {
      id: 'checked.writeInt64',
      label: 'checked writeInt64(buf, 0, 42)',
      expr: 'checked.writeInt64(writeSlot, 0, 42)',
      targets: [['writeInt64', 3]],
    },
    {
      id: 'raw.readInt64.address',
      label: 'readInt64(NULL, address)',
      expr: 'raw.readInt64(NULL, at)',
      check: (r) => r === 42,
    },
    { id: 'raw.writeInt64.address', label: 'writeInt64(NULL, address, 42)', expr: 'raw.writeInt64(NULL, writeAt, 42)' },
    {
      id: 'raw.readCString.address',
      label: 'readCString(NULL, address) 16 B',
      expr: 'raw.readCString(NULL, textAt)',
      check: (r) => r.length === 16,
    },
    {
      id: 'checked.readInt64.address',
      label: 'checked readInt64(NULL, address), probed',
      expr: 'checked.readInt64(NULL, at)',
      jsRef: 'raw.readInt64.address',
      targets: [[null, 2000, 'ns']],
      check: (r) => r === 42,
    },
    {
      id: 'checked.writeInt64.address',
      label: 'checked writeInt64(NULL, address, 42), probed',
      expr: 'checked.writeInt64(NULL, writeAt, 42)',
      jsRef: 'raw.writeInt64.address',
      targets: [[null, 2000, 'ns']],
    },
    {
      id: 'raw.writeInt64.view',
      label: 'writeInt64(view over an address, 8, 42)',
      expr: 'raw.writeInt64(rawView, 8, 42)',
    },
    {
      id: 'checked.writeInt64.view',
      label: 'checked writeInt64(view over an address, 8, 42), probed',
      expr: 'checked.writeInt64(checkedView, 8, 42)',
      jsRef: 'raw.writeInt64.view',
      targets: [[null, 2000, 'ns']],
    },
    { id: 'raw.reinterpret.huge', label: '_reinterpret(NULL, 16 GiB, address), refused', expr: 'hugeRaw()' },
    {
      id: 'checked.reinterpret.huge',
      label: 'checked _reinterpret(NULL, 16 GiB, address), refused',
      expr: 'hugeChecked()',
      jsRef: 'raw.reinterpret.huge',
      targets: [[null, 1e6, 'ns']],
    },
    { id: 'raw.layout.field', label: 'layout view(point, address).x', expr: 'rawPoint.x', check: (r) => r === 0 },
    {
      id: 'checked.layout.field',
      label: 'checked/layout view(point, address).x, probed',
      expr: 'checkedPoint.x',
      jsRef: 'raw.layout.field',
      targets: [[null, 2000, 'ns']],
      check: (r) => r === 0,
    },
    {
      id: 'raw.layout.field.owned',
      label: 'layout view(point, buffer).x',
      expr: 'rawPointOwned.x',
      check: (r) => r === 0,
    },
    {
      id: 'checked.layout.field.owned',
      label: 'checked/layout view(point, buffer).x',
      expr: 'checkedPointOwned.x',
      targets: [['raw.layout.field.owned', 3]],
      check: (r) => r === 0,
    },
    {
      id: 'checked.readCString.address',
      label: 'checked readCString(NULL, address) 16 B, scanned',
      expr: 'checked.readCString(NULL, textAt)',
      jsRef: 'raw.readCString.address',
      check: (r) => r.length === 16,
    },
  ];
  for (const c of list) {
    c.kind = c.id.startsWith('raw.') ? 'raw' : 'export';
    c.context = context;
  }
  return list;
}

module.exports = { cases };

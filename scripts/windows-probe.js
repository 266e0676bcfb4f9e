'use strict';
// Run by scripts/windows-wine.js under Windows Node: loads binding.node
// beside it (or the module its first argument names, as scripts/pack-install.js
// has it load the installed package), exercises it and writes "ok ..." or
// the failure to result.txt.
const fs = require('node:fs');
const path = require('node:path');

const EXPORT_ORDER = [
  'instance',
  'sizeof',
  'alignof',
  'NULL',
  'nullptr',
  'address',
  'hexAddress',
  'isNull',
  'readObject',
  '_writeObject',
  'readPointer',
  '_writePointer',
  'readInt64',
  'writeInt64',
  'readUInt64',
  'writeUInt64',
  'readCString',
  '_reinterpret',
  '_reinterpretUntilZeros',
];

function check(condition, what) {
  if (!condition) throw new Error(`failed: ${what}`);
}

let text;
try {
  const b = require(process.argv[2] || path.join(__dirname, 'binding.node'));
  check(JSON.stringify(Object.keys(b)) === JSON.stringify(EXPORT_ORDER), 'export order');
  check(b.sizeof.long === 4 && b.alignof.long === 4 && b.sizeof.ulong === 4, 'long is 4 bytes');
  check(b.sizeof.pointer === 8 && b.sizeof.size_t === 8, 'pointers are 8 bytes');
  const buf = Buffer.alloc(8);
  check(b.hexAddress(buf) === b.address(buf).toString(16).toUpperCase().padStart(16, '0'), 'hexAddress');
  check(b.isNull(b.NULL) && b.hexAddress(b.NULL) === '0000000000000000', 'NULL');
  const ab = new ArrayBuffer(16);
  check(b.address(new DataView(ab, 4)) === b.address(new Uint8Array(ab)) + 4, 'DataView');
  const target = Buffer.from('windows\0');
  const slot = Buffer.alloc(8);
  b._writePointer(slot, 0, target);
  check(b.readCString(b.readPointer(slot, 0, 8), 0) === 'windows', 'pointer round trip');
  b.writeInt64(buf, 0, '-9007199254740993');
  check(b.readInt64(buf, 0) === '-9007199254740993', 'int64 beyond 2^53');
  b.writeUInt64(buf, 0, '18446744073709551615');
  check(b.readUInt64(buf, 0) === '18446744073709551615', 'uint64 maximum');
  const holder = { name: 'slot' };
  const objectSlot = Buffer.alloc(b.sizeof.Object);
  b._writeObject(objectSlot, 0, holder);
  check(b.readObject(objectSlot, 0) === holder, 'object slot');
  // The checked mode's memory probe, where it was copied beside this file.
  const memoryProbe = path.join(__dirname, 'probe.node');
  let probed = '';
  if (fs.existsSync(memoryProbe)) {
    const probe = require(memoryProbe);
    const at = b.address(target);
    check(probe.methods().read === 'VirtualQuery', 'the probe asks VirtualQuery');
    check(probe.readable(at, 8) === 8 && probe.writable(at, 8) === 8, 'a Buffer is mapped read-write');
    check(probe.readable(8, 8) === 0 && probe.writable(8, 8) === 0, 'address 8 is not mapped');
    check(probe.scan(at, 1, 1073741823) === 7, 'the scan finds the terminator');
    check(probe.scan(8, 1, 1073741823) === -1, 'the scan stops at unmapped memory');
    const slots = new Float64Array(4);
    probe.viewSlots(slots);
    const shared = new Int32Array(new SharedArrayBuffer(16), 4);
    check(
      probe.view(shared) === shared.buffer &&
        slots[1] === 12 &&
        slots[3] === 16 &&
        slots[0] === b.address(shared) &&
        slots[2] === slots[0] - 4,
      "the probe's view of a shared typed array",
    );
    check(
      probe.view(new DataView(new ArrayBuffer(8), 2)) !== undefined && slots[1] === 6,
      "the probe's view of a DataView",
    );
    check(probe.view(8) === undefined, 'no view of a Number');
    probed = ' and the memory probe';
  }
  text = `ok ${path.basename(process.execPath)} ${process.version}${probed}`;
} catch (error) {
  text = `error ${error.stack}`;
}
fs.writeFileSync(path.join(__dirname, 'result.txt'), text);

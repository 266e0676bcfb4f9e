'use strict';
// A short tour of bytewell over real memory: `npm start`.
const {
  sizeof,
  alignof,
  NULL,
  address,
  hexAddress,
  isNull,
  readPointer,
  _writePointer,
  readInt64,
  writeInt64,
  readUInt64,
  writeUInt64,
  readCString,
  _reinterpret,
  _reinterpretUntilZeros,
  readObject,
  _writeObject,
} = require('..');

// Lay out a C struct the way a compiler does: each field at the next
// multiple of its alignment, the whole padded to the largest alignment.
//   struct Item { int32_t id; double value; char* name; Object owner; };
function layout(fields) {
  let offset = 0;
  let align = 1;
  const offsets = {};
  for (const [name, type] of fields) {
    offset = Math.ceil(offset / alignof[type]) * alignof[type];
    offsets[name] = offset;
    offset += sizeof[type];
    align = Math.max(align, alignof[type]);
  }
  return { offsets, size: Math.ceil(offset / align) * align };
}

const Item = layout([
  ['id', 'int32'],
  ['value', 'double'],
  ['name', 'pointer'],
  ['owner', 'Object'],
]);
console.log('struct Item:', JSON.stringify(Item.offsets), `size ${Item.size}`);

const item = Buffer.alloc(Item.size);
console.log(`item lives at 0x${hexAddress(item)} (${address(item)})`);

// Plain fields through the Buffer itself.
item.writeInt32LE(7, Item.offsets.id);
item.writeDoubleLE(3.25, Item.offsets.value);

// A char* field: store the address of a NUL-terminated string, and keep the
// string alive for as long as `item` lives.
const name = Buffer.from('widget\0');
_writePointer(item, Item.offsets.name, name, true);
console.log(
  `item.name holds 0x${item.readBigUInt64LE(Item.offsets.name).toString(16).toUpperCase().padStart(16, '0')}`,
  `= address of the string 0x${hexAddress(name)}`,
);

// Follow the pointer: a view of the pointed-to bytes, then the C string.
const nameView = readPointer(item, Item.offsets.name, name.length);
console.log(
  'follow item.name:',
  JSON.stringify(nameView.toString('latin1')),
  '-> readCString:',
  JSON.stringify(readCString(nameView)),
);
console.log(
  'readCString straight through the pointer slot:',
  JSON.stringify(readCString(readPointer(item, Item.offsets.name))),
);

// An Object field: a weak reference to a JavaScript object.
const owner = { team: 'tools' };
_writeObject(item, Item.offsets.owner, owner);
console.log('item.owner reads back the same object:', readObject(item, Item.offsets.owner) === owner);

console.log(
  `item: id ${item.readInt32LE(Item.offsets.id)},`,
  `value ${item.readDoubleLE(Item.offsets.value)},`,
  `name ${JSON.stringify(readCString(readPointer(item, Item.offsets.name)))},`,
  `owner ${JSON.stringify(readObject(item, Item.offsets.owner))}`,
);

// 64-bit integers: Numbers up to 2^53, decimal Strings beyond.
const wide = Buffer.alloc(16);
writeInt64(wide, 0, 2 ** 53);
writeInt64(wide, 8, '9007199254740993');
console.log('int64 2^53 ->', readInt64(wide, 0), '| 2^53 + 1 ->', JSON.stringify(readInt64(wide, 8)));
writeUInt64(wide, 0, '0xFFFFFFFFFFFFFFFF');
console.log(
  'uint64 0xFFFFFFFFFFFFFFFF ->',
  JSON.stringify(readUInt64(wide, 0)),
  '| same bytes as int64 ->',
  readInt64(wide, 0),
);

// Views over memory: a given length, or up to a terminator of a given width.
console.log('_reinterpret 4 bytes of item at id:', _reinterpret(item, 4, Item.offsets.id).toString('hex'));
const utf16 = Buffer.from('héllo\0', 'utf16le');
const text = _reinterpretUntilZeros(utf16, 2);
console.log(`_reinterpretUntilZeros(2) over UTF-16: ${text.length} bytes,`, JSON.stringify(text.toString('utf16le')));

// The null pointer.
console.log('NULL:', hexAddress(NULL), 'isNull', isNull(NULL));
_writePointer(item, Item.offsets.name, null);
console.log('after clearing item.name, it points at NULL:', isNull(readPointer(item, Item.offsets.name)));

// Clear the object slot before the memory goes away.
_writeObject(item, Item.offsets.owner, null);
console.log('item.owner after clearing:', readObject(item, Item.offsets.owner));

// Typed layouts (bytewell/layout): a struct from its C declaration, filled
// by libc's gmtime_r where koffi is installed (a devDependency), and read
// through a view and as a plain object.
const typed = require('bytewell/layout');
const { 'struct tm': tm } = typed.cdef(`
  struct tm {
    int tm_sec; int tm_min; int tm_hour; int tm_mday; int tm_mon; int tm_year;
    int tm_wday; int tm_yday; int tm_isdst;
    long tm_gmtoff; const char *tm_zone;   /* glibc's extensions */
  };`);
console.log(String(tm));
const when = Date.UTC(2026, 0, 2, 3, 4, 5);
const tmMemory = typed.alloc(tm);
let filledBy = 'JavaScript';
try {
  if (process.platform !== 'linux') throw new Error('gmtime_r through koffi is used on Linux only');
  const koffi = require('koffi');
  const gmtime = koffi.load('libc.so.6').func('void *gmtime_r(const void *time, void *out)');
  const seconds = Buffer.alloc(8);
  seconds.writeBigInt64LE(BigInt(when / 1000));
  gmtime(seconds, tmMemory);
  filledBy = 'gmtime_r';
} catch {
  const date = new Date(when);
  typed.write(tm, tmMemory, 0, {
    tm_sec: date.getUTCSeconds(),
    tm_min: date.getUTCMinutes(),
    tm_hour: date.getUTCHours(),
    tm_mday: date.getUTCDate(),
    tm_mon: date.getUTCMonth(),
    tm_year: date.getUTCFullYear() - 1900,
    tm_wday: date.getUTCDay(),
    tm_yday: (when - Date.UTC(date.getUTCFullYear(), 0, 1)) / 86400000,
    tm_zone: 'UTC',
  });
}
const tmView = typed.view(tm, tmMemory);
const two = (n) => String(n).padStart(2, '0');
console.log(
  `struct tm from ${filledBy}: ${tmView.tm_year + 1900}-${two(tmView.tm_mon + 1)}-${two(tmView.tm_mday)}`,
  `${two(tmView.tm_hour)}:${two(tmView.tm_min)}:${two(tmView.tm_sec)} ${tmView.tm_zone}`,
);
console.log(
  'read(struct tm):',
  JSON.stringify(typed.read(tm, tmMemory), (_key, value) => (typeof value === 'bigint' ? `${value}n` : value)),
);

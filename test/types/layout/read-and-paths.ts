// Type-checked by test/layout/declarations.test.js (tsc, strict), never
// run: what `read` with options gives, and the field paths the functions
// that take one accept. Each line after a ts-expect-error comment must fail
// to compile.
import layout = require('bytewell/layout');
import checked = require('bytewell/checked/layout');

const color = layout.enumType({ RED: 0, GREEN: 1 });
const point = layout.struct({ x: 'int32_t', y: 'double' });
const record = layout.struct({
  id: 'uint64_t',
  size: 'long',
  small: 'int',
  color,
  at: point,
  corners: layout.array(point, 4),
  stamps: 'int64_t[2]',
  label: 'char[8]',
  name: 'char*',
  next: layout.pointer(point),
});
const memory = layout.alloc(record);

// read: 64-bit integers and enums as the options say.
const plain = layout.read(record, memory, 0, {});
const big: bigint = plain.id;
const asNumber = layout.read(record, memory, 0, { int64: 'number' });
const n: number = asNumber.id + (asNumber.stamps[0] ?? 0) + asNumber.small;
const long: number = asNumber.size;
const asString = layout.read(record, memory, 0, { int64: 'string' });
const s: string = asString.id;
const auto = layout.read(record, memory, 0, { int64: 'auto' });
const either: number | string = auto.id;
const named = layout.read(record, memory, 0, { enums: 'names' });
const colorName: number | string = named.color;
const colorNumber: number = plain.color;
// The view behind a pointer reads as it always does.
const behind: number | undefined = asString.next?.x;
const nested: number = asString.at.y;
const label: string = asString.label;
const scalar: string = layout.read('uint64_t', memory, 0, { int64: 'string' });
const atAddress: number | null = layout.read('uint64_t', 0x1000n, 0, { int64: 'number' });
const chosen: layout.ReadOptions = { int64: 'number' };
const unsure: bigint | number | string = layout.read(record, memory, 0, chosen).id;
// @ts-expect-error under 'number' a 64-bit field is no BigInt
const notBig: bigint = asNumber.id;
// @ts-expect-error under 'string' it is a string
const notNumber: number = asString.id;
// @ts-expect-error under 'auto' it may be a string
const notOnlyNumber: number = auto.id;
// @ts-expect-error under 'names' an enum may be a name
const notOnlyColor: number = named.color;
// @ts-expect-error the options change no other field
const smallString: string = asString.small;

// Field paths of a type and of its views.
const offsets: number[] = [record.offsetof('id'), record.offsetof('at.y'), point.offsetof('x')];
const fromCdef = layout.cdef('struct s { int a; };')['struct s'];
const anyPath: number = fromCdef === undefined ? 0 : fromCdef.offsetof('whatever.it.says');
// @ts-expect-error no such field
record.offsetof('nope');
// @ts-expect-error a misspelt nested field
record.offsetof('at.z');
// @ts-expect-error no path goes through a pointer
record.offsetof('next.x');
// @ts-expect-error an int has no members
record.offsetof('small.x');
// @ts-expect-error an element is indexed, not named
record.offsetof('corners.x');
// @ts-expect-error offsetof takes names, not indices (addressOf does)
record.offsetof('corners[2].x');

const v = layout.view(record, memory);
const where: number = layout.addressOf(v, 'at.y') + layout.addressOf(v, 'corners[1].x') + layout.addressOf(v);
const bytes: Buffer = layout.bufferOf(v, 'label');
const element: Buffer = layout.bufferOf(v, 'stamps[1]');
const letter: number = layout.addressOf(v, 'label[3]');
const nestedBytes: Buffer = layout.bufferOf(v.at, 'y');
// @ts-expect-error no such field
layout.addressOf(v, 'at.q');
// @ts-expect-error no such field
layout.bufferOf(v, 'lable');
// @ts-expect-error no path goes through a pointer
layout.addressOf(v, 'next.x');
// @ts-expect-error an element is indexed, not named
layout.addressOf(v, 'corners.x');

const counters = layout.struct({ hits: 'uint32_t', total: 'uint64_t', inner: layout.struct({ n: 'int32_t' }) });
const shared = layout.atomics(layout.view(counters, new SharedArrayBuffer(counters.size)));
const hits: number | bigint = shared.add('hits', 1) && shared.load('inner.n') && shared.store('total', 2n);
// @ts-expect-error no such field
shared.add('hit', 1);
// @ts-expect-error no such field
shared.load('inner.m');

// counted: the count is another field of the same struct.
const packet = layout.struct({ len: 'uint32_t', body: layout.counted('uint8_t', 'len') });
const bodyBytes: number = layout.view(packet, layout.alloc(packet)).body.length;
// @ts-expect-error counted by a field the struct does not have
layout.struct({ len: 'uint32_t', body: layout.counted('uint8_t', 'length') });
// @ts-expect-error counted by itself
layout.struct({ len: 'uint32_t', body: layout.counted('uint8_t', 'body') });
// @ts-expect-error an unknown C type name
layout.counted('no_such_t', 'len');

// The checked layer has the same types.
const checkedView = checked.view(record, memory);
const checkedAt: number = checked.addressOf(checkedView, 'at.x');
const checkedRead: number = checked.read(record, memory, 0, { int64: 'number' }).id;
// @ts-expect-error no such field
checked.bufferOf(checkedView, 'at.w');

export {
  big,
  n,
  long,
  s,
  either,
  colorName,
  colorNumber,
  behind,
  nested,
  label,
  scalar,
  atAddress,
  unsure,
  notBig,
  notNumber,
  notOnlyNumber,
  notOnlyColor,
  smallString,
  offsets,
  anyPath,
  where,
  bytes,
  element,
  letter,
  nestedBytes,
  hits,
  bodyBytes,
  checkedAt,
  checkedRead,
};

// Type-checked by test/docs/types.test.js (tsc, strict), never run. Each line
// after a ts-expect-error comment must fail to compile; tsc reports it if
// it compiles.
import bytewell = require('bytewell');

const buf: Buffer = Buffer.alloc(64);

// Values and tables.
const bridge: bytewell.MemoryBridge = bytewell.instance;
const nul: Buffer = bytewell.NULL;
const alsoNul: Buffer = bytewell.nullptr;
const pointerSize: number = bytewell.sizeof.pointer;
const slotSize: number = bytewell.sizeof.Object + bytewell.sizeof.byte;
const slotAlign: number = bytewell.alignof.Object + bytewell.alignof.size_t;
// @ts-expect-error alignof has no byte key
bytewell.alignof.byte;
// @ts-expect-error no such type in the tables
bytewell.sizeof.int128;
// @ts-expect-error the External is opaque: no object literal passes for it
const fake: bytewell.MemoryBridge = {};
// @ts-expect-error nor does a Buffer
const fake2: bytewell.MemoryBridge = buf;

// Addresses; offsets are anything ToNumber takes.
const at: number = bytewell.address(buf);
bytewell.address(buf, 8);
bytewell.address(buf, '0x10');
bytewell.address(buf, undefined);
bytewell.address(buf, null);
bytewell.address(buf, true);
bytewell.address(buf, new Date());
const hex: string = bytewell.hexAddress(buf, -1);
const isNull: boolean = bytewell.isNull(bytewell.NULL);
// @ts-expect-error a Symbol offset throws
bytewell.address(buf, Symbol('x'));
// @ts-expect-error a BigInt offset throws
bytewell.address(buf, 1n);
// @ts-expect-error a plain object converts to NaN: a mistake
bytewell.address(buf, {});
// Any typed array or DataView passes for the Buffer, as at run time.
const ab = new ArrayBuffer(16);
bytewell.address(new Uint32Array(ab, 4));
bytewell.address(new BigInt64Array(ab));
bytewell.readCString(new DataView(ab, 2));
bytewell.readInt64(new Float64Array(new SharedArrayBuffer(8)));
const asView: bytewell.BufferLike = new DataView(ab);
// @ts-expect-error argument 0 must be a view: an ArrayBuffer is none
bytewell.address(new ArrayBuffer(8));
// @ts-expect-error nor is an object that only looks like one
bytewell.address({ buffer: ab, byteOffset: 0, byteLength: 16 });
// @ts-expect-error nor an array
bytewell.address([1, 2]);
// @ts-expect-error argument 0 is required
bytewell.address();
// @ts-expect-error the result is a Number
const notString: string = bytewell.address(buf);

// Object slots.
const slot = Buffer.alloc(bytewell.sizeof.Object);
bytewell._writeObject(slot, 0, { a: 1 });
bytewell._writeObject(slot, 0, () => 1);
bytewell._writeObject(slot, undefined, null);
const stored: object | Function | undefined = bytewell.readObject(slot);
if (stored !== undefined) {
  const o: object = stored;
  void o;
}
// @ts-expect-error the result may be undefined
const mustExist: object = bytewell.readObject(slot, 0);
// @ts-expect-error primitives cannot be stored
bytewell._writeObject(slot, 0, 42);
// @ts-expect-error undefined is not null
bytewell._writeObject(slot, 0, undefined);
// @ts-expect-error the value is required
bytewell._writeObject(slot, 0);

// Pointer slots.
const ptrSlot = Buffer.alloc(bytewell.sizeof.pointer);
bytewell._writePointer(ptrSlot, 0, buf);
bytewell._writePointer(ptrSlot, 0, buf, true);
bytewell._writePointer(ptrSlot, 0, null);
bytewell._writePointer(ptrSlot, 0, new DataView(ab), true);
bytewell._writePointer(new Uint8Array(ab), 0, new Int16Array(ab, 2));
const view: Buffer = bytewell.readPointer(ptrSlot, 0, buf.length);
const tagged: Buffer = bytewell.readPointer(ptrSlot);
// @ts-expect-error retain must be a boolean (1 throws a TypeError)
bytewell._writePointer(ptrSlot, 0, buf, 1);
// @ts-expect-error a passed retain argument is converted: undefined throws
bytewell._writePointer(ptrSlot, 0, buf, undefined);
// @ts-expect-error the value must be a Buffer or null
bytewell._writePointer(ptrSlot, 0, 'text');
// @ts-expect-error an ArrayBuffer is no Buffer
bytewell._writePointer(ptrSlot, 0, new ArrayBuffer(4));

// 64-bit integers.
const i64: number | string = bytewell.readInt64(buf);
const u64: number | string = bytewell.readUInt64(buf, 8);
bytewell.writeInt64(buf, 0, -1);
bytewell.writeInt64(buf, 0, '-9223372036854775808');
bytewell.writeUInt64(buf, 8, '18446744073709551615');
// @ts-expect-error the result may be a String beyond 2^53
const onlyNumber: number = bytewell.readInt64(buf);
// @ts-expect-error BigInts are refused
bytewell.writeInt64(buf, 0, 1n);
// @ts-expect-error the value is required
bytewell.writeUInt64(buf, 0);

// Strings and reinterpretation.
const text: string = bytewell.readCString(buf);
const window: Buffer = bytewell._reinterpret(buf, 16);
const shifted: Buffer = bytewell._reinterpret(buf, 16, 8);
const untilZero: Buffer = bytewell._reinterpretUntilZeros(buf, 1, '4');
// @ts-expect-error the size is required
bytewell._reinterpret(buf);
// @ts-expect-error the result is a Buffer
const notText: string = bytewell._reinterpretUntilZeros(buf, 2);

// @ts-expect-error no other exports
bytewell.readPointerAt;

export const used = [
  bridge,
  nul,
  alsoNul,
  asView,
  pointerSize,
  slotSize,
  slotAlign,
  fake,
  fake2,
  at,
  hex,
  isNull,
  notString,
  mustExist,
  view,
  tagged,
  i64,
  u64,
  onlyNumber,
  text,
  window,
  shifted,
  untilZero,
  notText,
];

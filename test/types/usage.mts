// The ES module entry: the default export is the module object, and every
// export is also a named export. Type-checked only, never run.
import bytewell, {
  instance,
  sizeof,
  alignof,
  NULL,
  nullptr,
  address,
  hexAddress,
  isNull,
  readObject,
  _writeObject,
  readPointer,
  _writePointer,
  readInt64,
  writeInt64,
  readUInt64,
  writeUInt64,
  readCString,
  _reinterpret,
  _reinterpretUntilZeros,
} from 'bytewell';
import type { AlignofTable, BufferLike, MemoryBridge, SizeofTable } from 'bytewell';

const bridge: MemoryBridge = instance;
const same: typeof bytewell.instance = bridge;
const sizes: SizeofTable = sizeof;
const aligns: AlignofTable = alignof;
const buf = Buffer.alloc(32);
const nothing: Buffer = NULL === nullptr ? NULL : nullptr;
const at: number = address(buf, 4) + bytewell.address(buf);
const view: BufferLike = new DataView(buf.buffer, buf.byteOffset, 8);
const hex: string = hexAddress(view);
const zero: boolean = isNull(nothing);
_writeObject(buf, 0, buf);
const obj: object | undefined = readObject(buf);
_writePointer(buf, 0, buf, true);
const pointed: Buffer = readPointer(buf, 0, 8);
writeInt64(buf, 0, '1');
writeUInt64(buf, 8, 2);
const both: number | string = readInt64(buf) ?? readUInt64(buf, 8);
const text: string = readCString(buf);
const views: Buffer[] = [_reinterpret(buf, 4), _reinterpretUntilZeros(buf, 1)];

// @ts-expect-error alignof has no byte key here either
alignof.byte;
// @ts-expect-error the named exports carry the same signatures
address(buf, Symbol.iterator);

export const used = [same, sizes, aligns, at, hex, zero, obj, pointed, both, text, views];

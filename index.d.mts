// Types of bytewell's ES module entry (index.mjs): the module object as the
// default export, and each of its properties as a named export.
import bytewell from './index.js';

export default bytewell;
export {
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
} from './index.js';
export type {
  AlignofTable,
  BufferLike,
  MemoryBridge,
  NumberLike,
  SizeofTable,
} from './index.js';

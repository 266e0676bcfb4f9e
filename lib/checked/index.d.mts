// Types of `import … from 'bytewell/checked'` (index.mjs): the same module
// object as bytewell's, checked.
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

// `import … from 'bytewell/checked'`: the checked module object as the
// default export, and each of its properties as a named export.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const bytewell = require('./index.js');

export default bytewell;
export const {
  instance,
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
} = bytewell;
const { sizeof: sizeofTable, alignof: alignofTable } = bytewell;
export { sizeofTable as sizeof, alignofTable as alignof };

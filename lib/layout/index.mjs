import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const layout = require('./index.js');

export default layout;
export const { cdef, struct, union, array, pointer, bits, aligned, enumType, typeOf, view, read, write, alloc } =
  layout;
export const { counted, addressOf, bufferOf, fromAddress, toKoffi, atomics, terminated, dump } = layout;
export const { include, packed, createLayout, bind } = layout;

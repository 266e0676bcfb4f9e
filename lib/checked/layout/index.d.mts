// Types of bytewell/checked/layout's ES module entry (index.mjs): the same
// exports as bytewell/layout's.
export * from '../../layout/index.mjs';
export { default } from '../../layout/index.mjs';

// Types of bytewell/layout's ES module entry (index.mjs): the layer as the
// default export, and each of its functions as a named export.
import layout from './index.js';

export default layout;
export declare const cdef: typeof layout.cdef;
export declare const include: typeof layout.include;
export declare const packed: typeof layout.packed;
export declare const struct: typeof layout.struct;
export declare const union: typeof layout.union;
export declare const array: typeof layout.array;
export declare const pointer: typeof layout.pointer;
export declare const bits: typeof layout.bits;
export declare const aligned: typeof layout.aligned;
export declare const enumType: typeof layout.enumType;
export declare const typeOf: typeof layout.typeOf;
export declare const view: typeof layout.view;
export declare const read: typeof layout.read;
export declare const write: typeof layout.write;
export declare const alloc: typeof layout.alloc;
export declare const counted: typeof layout.counted;
export declare const addressOf: typeof layout.addressOf;
export declare const bufferOf: typeof layout.bufferOf;
export declare const fromAddress: typeof layout.fromAddress;
export declare const toKoffi: typeof layout.toKoffi;
export declare const atomics: typeof layout.atomics;
export declare const terminated: typeof layout.terminated;
export declare const dump: typeof layout.dump;
export declare const createLayout: typeof layout.createLayout;
export declare const bind: typeof layout.bind;
export type {
  Type,
  Field,
  Member,
  Elements,
  Cursor,
  Column,
  VoidView,
  Memory,
  Kind,
  AggregateOptions,
  ValueOf,
  ViewOf,
  InputOf,
  FieldOf,
  ReadOptions,
  FieldAtomics,
  Target,
  CdefResult,
  CdefSkipped,
  Bound,
  BoundCallback,
  BindOptions,
  EnumNumber,
  ReadAs,
  FieldPath,
  ViewPath,
} from './index.js';

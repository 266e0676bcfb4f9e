// Types of bytewell/layout for `require('bytewell/layout')`; the ES module
// entry's declarations (index.d.mts) re-export these.
//
// A type made from JavaScript carries what its values are: `struct({ id:
// 'int', name: 'char*' })` is a type whose views have `id: number` and
// `name: string | null`. Types from `cdef` are only known at run time and
// give `unknown` values.

/// <reference types="node" />

declare const valueBrand: unique symbol;
declare const fieldBrand: unique symbol;
declare const inputBrand: unique symbol;
declare const viewBrand: unique symbol;

declare namespace layout {
  /** The kinds of type. */
  type Kind =
    | 'int' | 'float' | 'bool' | 'enum' | 'pointer' | 'string' | 'object'
    | 'struct' | 'union' | 'array' | 'void';

  /** A field of a struct or union, at its offset from the start. */
  interface Field {
    /** The field's name; `null` for an anonymous struct or union member. */
    readonly name: string | null;
    readonly type: Type;
    /** Byte offset (for a bitfield: the byte holding its lowest bit). */
    readonly offset: number;
    /** Bitfields only: the bit within that byte, from 0 to 7. */
    readonly bitOffset?: number;
    /** Bitfields only: the width in bits. */
    readonly bitWidth?: number;
  }

  /**
   * A C type. `Value` is what `read` gives, `FieldValue` what a view's
   * property of this type gives, `Input` what `write` and a view's setter
   * take, `View` what `view` gives.
   */
  interface Type<Value = unknown, FieldValue = Value, Input = unknown, View = unknown> {
    readonly kind: Kind;
    /** The C spelling: 'int', 'struct tm', 'char*', 'int[4]'. */
    readonly name: string;
    /** Size in bytes. */
    readonly size: number;
    /** Alignment in bytes. */
    readonly align: number;
    /** The fields, in declaration order (empty for all but structs and unions). */
    readonly fields: readonly Field[];
    /** Byte offset of a field, by a dotted path into nested members. */
    offsetof(path: string): number;
    /** The C layout, with offsets and padding holes. */
    toString(): string;
    readonly [valueBrand]: Value;
    readonly [fieldBrand]: FieldValue;
    readonly [inputBrand]: Input;
    readonly [viewBrand]: View;
  }

  /** A struct member wrapped by `bits` or `aligned`. */
  interface Member<T extends Type = Type> {
    readonly type: T;
    readonly bitWidth?: number;
    readonly align?: number;
  }

  /**
   * A view of an array (and of a single value reached through a pointer,
   * as an array of one): a typed array over the same bytes for numbers
   * where alignment and byte order allow, an array view otherwise.
   */
  interface Elements<V> {
    [index: number]: V;
    readonly length: number;
    [Symbol.iterator](): Iterator<V>;
    /** The element at `index`; a negative index counts from the end. */
    at(index: number): V | undefined;
    forEach(callback: (value: V, index: number, array: this) => void, thisArg?: unknown): void;
    /**
     * Array views only (a typed array has none): one view of an element
     * that `seek(i)` moves to element `i`, so a sweep makes no view per
     * element.
     */
    cursor?(): Cursor<V>;
  }

  /** What `cursor()` of an array view gives. */
  interface Cursor<V> extends Iterable<V> {
    readonly length: number;
    /** The cursor's one view, moved to element `index`. */
    seek(index: number): V;
  }

  /** The view of `void*`: no fields, only an address. */
  interface VoidView {
    readonly [viewBrand]: 'void';
  }

  /** Memory a view can be made over. */
  type Memory = Buffer | ArrayBufferView | ArrayBuffer | SharedArrayBuffer | object;

  /** What a pointer field takes: a view, a Buffer, a typed array or null. */
  type PointerInput = object | Buffer | ArrayBufferView | null;

  type IntName =
    | 'char' | 'signed char' | 'unsigned char' | 'short' | 'unsigned short'
    | 'int' | 'unsigned int' | 'wchar_t'
    | 'int8_t' | 'uint8_t' | 'int16_t' | 'uint16_t' | 'int32_t' | 'uint32_t'
    | 'int8' | 'uint8' | 'int16' | 'uint16' | 'int32' | 'uint32'
    | 'int16le' | 'int16be' | 'uint16le' | 'uint16be'
    | 'int32le' | 'int32be' | 'uint32le' | 'uint32be'
    | 'float' | 'double' | 'float32' | 'float64'
    | 'float32le' | 'float32be' | 'float64le' | 'float64be';
  type BigIntName =
    | 'long long' | 'unsigned long long' | 'int64_t' | 'uint64_t' | 'int64' | 'uint64'
    | 'int64le' | 'int64be' | 'uint64le' | 'uint64be'
    | 'size_t' | 'ssize_t' | 'intptr_t' | 'uintptr_t' | 'ptrdiff_t';
  /** 8 bytes (a BigInt) on Linux and macOS, 4 (a Number) on Windows. */
  type LongName = 'long' | 'unsigned long';
  type BoolName = 'bool' | '_Bool';
  type StringName = 'char*' | 'const char*' | 'char *' | 'const char *';
  type VoidPointerName = 'void*' | 'void *' | 'const void*' | 'const void *';
  type ObjectName = 'Object' | 'object';

  type Scalar<V, I> = Type<V, V, I, Elements<V>>;

  /** The type a C type name stands for. */
  type Named<N extends string> =
    N extends IntName ? Scalar<number, number> :
    N extends BigIntName ? Scalar<bigint, bigint | number> :
    N extends LongName ? Scalar<number | bigint, bigint | number> :
    N extends BoolName ? Scalar<boolean, boolean> :
    N extends StringName ? Scalar<string | null, string | PointerInput> :
    N extends VoidPointerName ? Scalar<VoidView | null, PointerInput> :
    N extends ObjectName ? Scalar<object | undefined, object | null> :
    N extends `char[${number}]` ? CharArray :
    N extends `${infer E}[${number}]` ? ArrayOf<Resolve<E>> :
    N extends `${infer E}*` ? PointerTo<Resolve<E>> :
    Type;

  /** A type object as is, a C type name as its type. */
  type Resolve<T> = T extends Type ? T : T extends string ? Named<T> : never;
  type MemberType<M> = M extends Member<infer T> ? T : Resolve<M>;

  type ValueOf<T> = Resolve<T> extends Type<infer V, any, any, any> ? V : unknown;
  type FieldOf<T> = Resolve<T> extends Type<any, infer F, any, any> ? F : unknown;
  type InputOf<T> = Resolve<T> extends Type<any, any, infer I, any> ? I : unknown;
  type ViewOf<T> = Resolve<T> extends Type<any, any, any, infer W> ? W : unknown;

  type FieldSpec = { [name: string]: Type | string | Member };

  /** The view of a struct or union built from `F`. */
  type StructView<F extends FieldSpec> = { -readonly [K in keyof F]: FieldOf<MemberType<F[K]>> };
  type StructValue<F extends FieldSpec> = { [K in keyof F]: ValueOf<MemberType<F[K]>> };
  type StructInput<F extends FieldSpec> = { [K in keyof F]?: InputOf<MemberType<F[K]>> };
  type StructType<F extends FieldSpec> =
    Type<StructValue<F>, StructView<F>, StructInput<F> | StructView<F>, StructView<F>>;
  /** `read` leaves out a union's members that would follow an address. */
  type UnionType<F extends FieldSpec> =
    Type<Partial<StructValue<F>>, StructView<F>, StructInput<F> | StructView<F>, StructView<F>>;

  type ArrayOf<E extends Type> = Type<
    ValueOf<E>[], Elements<FieldOf<E>>, ArrayLike<InputOf<E> | undefined>, Elements<FieldOf<E>>>;
  /** `char[n]` holds text: read as the string before the first NUL, written from a string. */
  type CharArray = Type<string, Elements<number>, string | ArrayLike<number | undefined>, Elements<number>>;
  type PointerTo<T extends Type> = Type<ViewOf<T> | null, ViewOf<T> | null, PointerInput, Elements<ViewOf<T> | null>>;

  interface AggregateOptions {
    /** The tag: 'tm' makes 'struct tm'. */
    name?: string;
    /** Largest alignment of any member, as with #pragma pack(n). */
    pack?: number;
    /** No padding between members, as with __attribute__((packed)). */
    packed?: boolean;
    /** Alignment of the whole, as with __attribute__((aligned(n))). */
    align?: number;
    /** Bitfield rules: 'sysv' (gcc on Linux x64), 'arm64' (gcc on Linux for arm64) or 'ms' (Windows); the platform's by default. */
    bitfields?: 'sysv' | 'arm64' | 'ms';
  }
}

declare const layout: {
  /**
   * The types declared in C text (struct, union, enum and typedef
   * declarations), by declared name: 'struct tm', 'union u', 'enum e', a
   * typedef's name. Anything else is a SyntaxError naming line and column.
   */
  cdef(text: string, options?: { bitfields?: 'sysv' | 'arm64' | 'ms' }): Record<string, layout.Type>;
  /** A struct of the given fields, in order. */
  struct<const F extends layout.FieldSpec>(fields: F, options?: layout.AggregateOptions): layout.StructType<F>;
  /** A union of the given fields, all at offset 0. */
  union<const F extends layout.FieldSpec>(fields: F, options?: layout.AggregateOptions): layout.UnionType<F>;
  /** `length` elements of `type`; length 0 is a flexible array member. */
  array(type: 'char', length: number): layout.CharArray;
  array<const T extends layout.Type | string>(type: T, length: number): layout.ArrayOf<layout.Resolve<T>>;
  /** A pointer to `type`; a function gives a type defined later (a struct that points at itself). */
  pointer<const T extends layout.Type | string>(type: T): layout.PointerTo<layout.Resolve<T>>;
  pointer(type: () => layout.Type): layout.Type<unknown, unknown, layout.PointerInput, unknown>;
  /** A bitfield of `width` bits of an integer, bool or enum type. */
  bits<const T extends layout.Type | string>(type: T, width: number): layout.Member<layout.Resolve<T>>;
  /** A member aligned to at least `n` bytes. */
  aligned<T extends layout.Type | string | layout.Member>(type: T, n: number): layout.Member<layout.MemberType<T>>;
  /** An enum: an integer type with named constants. */
  enumType(values: { [name: string]: number }, options?: { name?: string; base?: layout.Type | string }):
    layout.Type<number, number, number | string, layout.Elements<number>>;
  /** The type of a C type name ('int', 'unsigned long', 'char*', 'int[4]'), or the type itself. */
  typeOf<T extends layout.Type | string>(type: T): layout.Resolve<T>;
  /**
   * A view whose properties read and write the memory in place. A raw
   * address (a BigInt or a Number) views the memory there; the null address
   * gives null.
   */
  view<T extends layout.Type | string>(type: T, memory: layout.Memory, offset?: number): layout.ViewOf<T>;
  view<T extends layout.Type | string>(type: T, address: bigint | number, offset?: number): layout.ViewOf<T> | null;
  /** The value at the memory, copied into plain objects. */
  read<T extends layout.Type | string>(type: T, memory: layout.Memory, offset?: number): layout.ValueOf<T>;
  read<T extends layout.Type | string>(type: T, address: bigint | number, offset?: number): layout.ValueOf<T> | null;
  /** Writes a plain value; fields missing from it stay as they are. */
  write<T extends layout.Type | string>(type: T, memory: layout.Memory | bigint | number, offset: number, value: layout.InputOf<T>): void;
  /** Zeroed memory for the type, aligned as it needs, with `value` written into it. */
  alloc<T extends layout.Type | string>(type: T, value?: layout.InputOf<T>): Buffer;
};

export = layout;

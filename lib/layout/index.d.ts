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
declare const enumBrand: unique symbol;
declare const countBrand: unique symbol;

declare namespace layout {
  /** The kinds of type. */
  type Kind =
    'int' | 'float' | 'bool' | 'enum' | 'pointer' | 'string' | 'object' | 'struct' | 'union' | 'array' | 'void';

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
    /** The ABI record the type is laid out for. */
    readonly abi: Abi;
    /** Byte offset of a field, by a dotted path into nested members ('at.y'). */
    offsetof<const P extends FieldPath<Value>>(path: P): number;
    /** An enum's constant name for a value, or undefined (a TypeError for other kinds). */
    nameOf(value: number | bigint): string | undefined;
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
    /**
     * Array views of structs and unions only: one numeric field of every
     * element (`'x'`, `'pos.x'`), by index; a typed array where the
     * elements are that one number, aligned and in the machine's byte
     * order.
     */
    column?(path: string): Column | ArrayBufferView;
  }

  /** What `column(path)` of an array view gives where no typed array can. */
  interface Column {
    readonly length: number;
    /** The field of element `index`; undefined past the length. */
    get(index: number): number | bigint | boolean | undefined;
    /** Writes the field of element `index`, checked as a field write is. */
    set(index: number, value: number | bigint | boolean | string): void;
  }

  /** What `cursor()` of an array view gives. */
  interface Cursor<V> extends Iterable<V> {
    readonly length: number;
    /** The cursor's one view, moved to element `index`. */
    seek(index: number): V;
  }

  /** A value of an enum type: a number that `read` with `enums: 'names'` may give as a name. */
  type EnumNumber = number & { readonly [enumBrand]?: 'enum' };

  /** One less than each index: the depth left as a path type goes into nested members (at most 7). */
  type Deeper = [never, 0, 1, 2, 3, 4, 5, 6, 7];
  type ElementPath = `[${number}]`;
  /**
   * The member paths `offsetof` takes for a value as `read` gives it: 'a',
   * 'a.b' (names only, through nested structs and unions, not through
   * arrays or pointers). Any string where the value is not known (a type
   * from `cdef`).
   */
  type FieldPath<V> = unknown extends V ? string : MemberSteps<V, 7>;
  type MemberSteps<V, D extends number> = [D] extends [never]
    ? never
    : [null] extends [V]
      ? never
      : [V] extends [string | readonly unknown[]]
        ? never
        : V extends object
          ? { [K in keyof V & string]-?: K | `${K}.${MemberSteps<Exclude<V[K], undefined>, Deeper[D]>}` }[keyof V &
              string]
          : never;
  /**
   * The field paths into a view ('a', 'a.b', 'a[2].b'), of members whose
   * view value is an `L`; any string for a view of unknown type.
   */
  type ViewPath<V, L = unknown> = unknown extends V ? string : ViewSteps<V, L, 7>;
  /** The paths Atomics take: of integer members (a double is a number too, which types cannot tell). */
  type AtomicPath<V> = ViewPath<V, number | bigint>;
  type ViewLeaf<V, L> = [V] extends [L] ? true : false;
  type ViewSteps<V, L, D extends number> = [D] extends [never]
    ? never
    : [null] extends [V]
      ? never
      : [V] extends [string]
        ? ViewLeaf<number, L> extends true
          ? ElementPath
          : never
        : V extends { readonly length: number; readonly [index: number]: infer E }
          ? (ViewLeaf<E, L> extends true ? ElementPath : never) | `${ElementPath}${ViewTail<E, L, Deeper[D]>}`
          : V extends object
            ? {
                [K in keyof V & string]-?:
                  | (ViewLeaf<V[K], L> extends true ? K : never)
                  | `${K}${ViewTail<V[K], L, Deeper[D]>}`;
              }[keyof V & string]
            : never;
  type ViewTail<V, L, D extends number> = [V] extends [{ readonly length: number }]
    ? ViewSteps<V, L, D>
    : [null] extends [V]
      ? never
      : V extends object
        ? `.${ViewSteps<V, L, D>}`
        : never;

  /** The view of `void*`: no fields, only an address. */
  interface VoidView {
    readonly [viewBrand]: 'void';
  }

  /** Memory a view can be made over. */
  type Memory = Buffer | ArrayBufferView | ArrayBuffer | SharedArrayBuffer | object;

  /** What a pointer field takes: a view, a Buffer, a typed array or null. */
  type PointerInput = object | Buffer | ArrayBufferView | null;

  type IntName =
    | 'char'
    | 'signed char'
    | 'unsigned char'
    | 'short'
    | 'unsigned short'
    | 'int'
    | 'unsigned int'
    | 'wchar_t'
    | 'int8_t'
    | 'uint8_t'
    | 'int16_t'
    | 'uint16_t'
    | 'int32_t'
    | 'uint32_t'
    | 'int8'
    | 'uint8'
    | 'int16'
    | 'uint16'
    | 'int32'
    | 'uint32'
    | 'int16le'
    | 'int16be'
    | 'uint16le'
    | 'uint16be'
    | 'int32le'
    | 'int32be'
    | 'uint32le'
    | 'uint32be'
    | 'float'
    | 'double'
    | 'float32'
    | 'float64'
    | 'float32le'
    | 'float32be'
    | 'float64le'
    | 'float64be';
  type BigIntName =
    | 'long long'
    | 'unsigned long long'
    | 'int64_t'
    | 'uint64_t'
    | 'int64'
    | 'uint64'
    | 'int64le'
    | 'int64be'
    | 'uint64le'
    | 'uint64be'
    | 'size_t'
    | 'ssize_t'
    | 'intptr_t'
    | 'uintptr_t'
    | 'ptrdiff_t';
  /** 8 bytes (a BigInt) on Linux and macOS, 4 (a Number) on Windows. */
  type LongName = 'long' | 'unsigned long';
  /** The platform typedefs known without a header, 32 bits or less. */
  type PlatformIntName =
    | 'uid_t'
    | 'gid_t'
    | 'pid_t'
    | 'id_t'
    | 'mode_t'
    | 'useconds_t'
    | 'clockid_t'
    | 'key_t'
    | 'socklen_t'
    | 'sa_family_t'
    | 'in_port_t'
    | 'in_addr_t'
    | 'speed_t'
    | 'tcflag_t'
    | 'cc_t'
    | 'BYTE'
    | 'BOOLEAN'
    | 'CHAR'
    | 'UCHAR'
    | 'WCHAR'
    | 'WORD'
    | 'SHORT'
    | 'USHORT'
    | 'ATOM'
    | 'DWORD'
    | 'LONG'
    | 'ULONG'
    | 'BOOL'
    | 'INT'
    | 'UINT'
    | 'HRESULT'
    | 'NTSTATUS'
    | 'DWORD32'
    | 'INT8'
    | 'UINT8'
    | 'INT16'
    | 'UINT16'
    | 'INT32'
    | 'UINT32';
  /** Platform typedefs of 64 bits everywhere. */
  type PlatformBigIntName =
    | 'DWORD64'
    | 'LONGLONG'
    | 'ULONGLONG'
    | 'LONG64'
    | 'ULONG64'
    | 'INT64'
    | 'UINT64'
    | 'INT_PTR'
    | 'UINT_PTR'
    | 'LONG_PTR'
    | 'ULONG_PTR'
    | 'DWORD_PTR'
    | 'SIZE_T'
    | 'SSIZE_T'
    | 'WPARAM'
    | 'LPARAM'
    | 'LRESULT'
    | 'SOCKET';
  /** Platform typedefs whose width depends on the platform (a long on Linux). */
  type PlatformLongName =
    | 'off_t'
    | 'off64_t'
    | 'loff_t'
    | 'time_t'
    | 'suseconds_t'
    | 'clock_t'
    | 'dev_t'
    | 'ino_t'
    | 'ino64_t'
    | 'nlink_t'
    | 'blksize_t'
    | 'blkcnt_t'
    | 'blkcnt64_t'
    | 'fsblkcnt_t'
    | 'fsfilcnt_t'
    | 'rlim_t'
    | 'nfds_t'
    | 'pthread_t';
  type PlatformPointerName = 'HANDLE' | 'HMODULE' | 'HINSTANCE' | 'HWND' | 'HKEY' | 'LPVOID' | 'PVOID' | 'LPCVOID';
  type BoolName = 'bool' | '_Bool';
  type StringName = 'char*' | 'const char*' | 'char *' | 'const char *';
  type VoidPointerName = 'void*' | 'void *' | 'const void*' | 'const void *';
  type ObjectName = 'Object' | 'object';

  type Scalar<V, I> = Type<V, V, I, Elements<V>>;

  /** The type a C type name stands for. */
  type Named<N extends string> = N extends IntName | PlatformIntName
    ? Scalar<number, number>
    : N extends BigIntName | PlatformBigIntName
      ? Scalar<bigint, bigint | number>
      : N extends LongName | PlatformLongName
        ? Scalar<number | bigint, bigint | number>
        : N extends BoolName
          ? Scalar<boolean, boolean>
          : N extends StringName
            ? Scalar<string | null, string | PointerInput>
            : N extends VoidPointerName | PlatformPointerName
              ? Scalar<VoidView | null, PointerInput>
              : N extends ObjectName
                ? Scalar<object | undefined, object | null>
                : N extends `char[${number}]`
                  ? CharArray
                  : N extends `${infer E}[${number}]`
                    ? ArrayOf<Resolve<E>>
                    : N extends `${infer E}*`
                      ? PointerTo<Resolve<E>>
                      : Type;

  /** The C type names the layer knows without a declaration. */
  type BaseName =
    | IntName
    | BigIntName
    | LongName
    | BoolName
    | ObjectName
    | 'void'
    | 'long int'
    | 'unsigned'
    | 'unsigned long int'
    | 'long long int'
    | 'short int'
    | 'unsigned short int'
    | 'signed'
    | 'signed int'
    | PlatformIntName
    | PlatformBigIntName
    | PlatformLongName
    | PlatformPointerName;
  type Spelled = BaseName | `const ${BaseName}`;
  type KnownName =
    | Spelled
    | StringName
    | VoidPointerName
    | `${Spelled}${'*' | ' *' | '**' | ' **' | '***'}`
    | `${Spelled}${'' | '*' | ' *'}[${number}]${'' | `[${number}]`}`;
  /**
   * A field or type argument as written: a type, a member, or a C type name
   * the layer knows. A literal name it does not know is never, so that it
   * does not compile; a name only known at run time (a string) is taken.
   */
  type Checked<T> = T extends string ? (string extends T ? T : T extends KnownName ? T : never) : T;
  /** Each field checked; a counted array's count must name another field. */
  type CheckedFields<F> = {
    [K in keyof F]: F[K] extends { readonly [countBrand]: infer N }
      ? string extends N
        ? F[K]
        : N extends Exclude<keyof F, K>
          ? F[K]
          : never
      : Checked<F[K]>;
  };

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
  type StructType<F extends FieldSpec> = Type<
    StructValue<F>,
    StructView<F>,
    StructInput<F> | StructView<F>,
    StructView<F>
  >;
  /** `read` leaves out a union's members that would follow an address. */
  type UnionType<F extends FieldSpec> = Type<
    Partial<StructValue<F>>,
    StructView<F>,
    StructInput<F> | StructView<F>,
    StructView<F>
  >;

  type ArrayOf<E extends Type> = Type<
    ValueOf<E>[],
    Elements<FieldOf<E>>,
    ArrayLike<InputOf<E> | undefined>,
    Elements<FieldOf<E>>
  >;
  /** `char[n]` holds text: read (also as a view's member) as the string before the first NUL, written from a string. */
  type CharArray = Type<string, string, string | ArrayLike<number | undefined>, Elements<number>>;
  /** What `counted(type, field)` gives: an array counted by the member `N`. */
  type CountedArray<E extends Type, N extends string> = ArrayOf<E> & { readonly [countBrand]: N };
  type PointerTo<T extends Type> = Type<ViewOf<T> | null, ViewOf<T> | null, PointerInput, Elements<ViewOf<T> | null>>;

  /** A declaration `cdef` left out, and why. */
  interface CdefSkipped {
    /** The declared name, where its tokens show it. */
    readonly name: string | null;
    /** The SyntaxError's message: 'cdef: line N, column M (file:line:column): …'. */
    readonly message: string;
    /** In the header where the line markers give it, else in the text. */
    readonly line: number;
    readonly column: number;
    /** The header, as its line marker names it. */
    readonly file?: string;
  }
  /** What `cdef` returns: types, enum constants and integer macros by name, and the declarations skipped. */
  type CdefResult = Record<string, layout.Type> & { readonly skipped: readonly CdefSkipped[] };

  /** What a C compiler for one target decides that layouts depend on. */
  interface Abi {
    readonly name: string;
    /** The target as clang's --target spells it. */
    readonly triple: string;
    readonly sizeof: { readonly [type: string]: number };
    readonly alignof: { readonly [type: string]: number };
    readonly charSigned: boolean;
    readonly bitfields: 'sysv' | 'arm64' | 'ms';
    readonly typedefs: { readonly [name: string]: string };
    readonly macros: { readonly [name: string]: number };
  }

  /** An ABI a layout is made for; this process's own by default. */
  type Target = 'linux-x64' | 'linux-arm64' | 'win32-x64' | 'darwin-x64' | 'darwin-arm64' | 'wasm32';

  interface AggregateOptions {
    /** The ABI to lay the aggregate out for; strings name its types. */
    target?: Target;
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

  // ---------------------------------------------------------- memory's edges

  /** How `read` gives 64-bit integers and enums. */
  interface ReadOptions {
    /** 'bigint' (the default), 'number' (a RangeError when not exact), 'string', or 'auto' (a Number up to 2^53, else a decimal string). */
    int64?: 'bigint' | 'number' | 'string' | 'auto';
    /** 'names' gives an enum's constant name where it has one. */
    enums?: 'numbers' | 'names';
  }

  /** What a 64-bit integer reads as under the `int64` option `M`. */
  type Int64As<M> = M extends 'number'
    ? number
    : M extends 'string'
      ? string
      : M extends 'auto'
        ? number | string
        : bigint;
  /** An enum's value type (a numeric literal or EnumNumber), with names where `M` is 'names'. */
  type EnumAs<V, M> = M extends 'names'
    ? number extends V
      ? typeof enumBrand extends keyof V
        ? V | string
        : V
      : V | string
    : V;
  /**
   * What `read` with options `O` gives where it gives `V` without: 64-bit
   * integers as the `int64` option says, enums as the `enums` option says.
   * Views (behind pointers) read as they always do.
   */
  type ReadAs<V, O> = [null] extends [V]
    ? V
    : V extends bigint
      ?
          | Int64As<O extends { int64?: infer M } ? M : undefined>
          | (bigint extends V ? never : EnumAs<never, O extends { enums?: infer M } ? M : undefined>)
      : V extends number
        ? EnumAs<V, O extends { enums?: infer M } ? M : undefined>
        : V extends string | boolean | undefined
          ? V
          : V extends readonly (infer E)[]
            ? ReadAs<E, O>[]
            : V extends object
              ? { [K in keyof V]: ReadAs<V[K], O> }
              : V;

  /** JavaScript's Atomics on a view's integer fields, by field path. */
  interface FieldAtomics<V = any> {
    load(field: AtomicPath<V>): number | bigint;
    store(field: AtomicPath<V>, value: number | bigint): number | bigint;
    add(field: AtomicPath<V>, value: number | bigint): number | bigint;
    sub(field: AtomicPath<V>, value: number | bigint): number | bigint;
    and(field: AtomicPath<V>, value: number | bigint): number | bigint;
    or(field: AtomicPath<V>, value: number | bigint): number | bigint;
    xor(field: AtomicPath<V>, value: number | bigint): number | bigint;
    exchange(field: AtomicPath<V>, value: number | bigint): number | bigint;
    compareExchange(field: AtomicPath<V>, expected: number | bigint, replacement: number | bigint): number | bigint;
    /** A 32- or 64-bit field of a SharedArrayBuffer only. */
    wait(field: AtomicPath<V>, value: number | bigint, timeoutMs?: number): 'ok' | 'not-equal' | 'timed-out';
    /** A 32- or 64-bit field of a SharedArrayBuffer only. */
    notify(field: AtomicPath<V>, count?: number): number;
  }

  /** What `bind` made of headers. */
  interface Bound {
    /** What `include` gives for the same headers. */
    types: CdefResult;
    /** Enum constants and the macros that are constants: numbers (bigints past 2^53), strings, and pointer casts as unsigned bigint addresses. */
    constants: { readonly [name: string]: number | bigint | string };
    /** Every function declared, bound to its symbol on first use. */
    functions: { readonly [name: string]: (...args: any[]) => any };
    /** What is neither a constant nor callable, with why. */
    skipped: ReadonlyArray<{
      readonly name: string | null;
      readonly kind: 'declaration' | 'function' | 'macro';
      readonly reason: string;
    }>;
    /** A JavaScript function that C may keep, for the function pointer type named, until closed. */
    callback(type: string, fn: (...args: any[]) => unknown): BoundCallback;
  }

  interface BoundCallback {
    /** Its address, for C. */
    readonly address: bigint;
    readonly closed: boolean;
    close(): void;
  }

  interface BindOptions {
    cc?: string;
    defines?: { [name: string]: string | number | true } | readonly string[];
    includeDirs?: string | readonly string[];
    bitfields?: 'sysv' | 'arm64' | 'ms';
    target?: Target;
    /** What koffi's load takes ('libz.so.1', a path, null for the process), or a library koffi loaded. */
    library?: string | null | object;
    /** The koffi module, which calls the functions. */
    koffi?: object;
  }

  interface Edges {
    /** The types, constants and functions of C headers, the functions called through koffi. */
    bind(headers: string | readonly string[], options?: BindOptions): Bound;
    /**
     * A trailing array member whose length is the integer member `field` of
     * the same struct (`struct` checks that it has one by that name).
     */
    counted<const T extends Type | string, const N extends string>(
      type: T & Checked<T>,
      field: N,
    ): CountedArray<Resolve<T>, N>;
    /** The address of a view (or of its member at `path`) as a Number; for a wasm32 layout, its offset in its memory. */
    addressOf<V extends object>(view: V, path?: ViewPath<V>): number;
    /** A Buffer over exactly the view's bytes (or its member's), with no copy. */
    bufferOf<V extends object>(view: V, path?: ViewPath<V>): Buffer;
    /** A Buffer over `length` bytes at the address; without a length, the module's pointer-only Buffer. */
    fromAddress(address: bigint | number | null, length?: number): Buffer;
    /** koffi's type for `type`, built with the koffi module given. */
    toKoffi(type: Type | string, koffi: object): any;
    /** Atomics on the integer fields of a view. */
    atomics<V extends object>(view: V): FieldAtomics<V>;
    /** The elements up to the first all-zero one; null at the null address. */
    terminated<T extends Type | string>(
      type: T,
      memory: Memory | bigint | number | null,
      offset?: number,
      options?: { max?: number },
    ): FieldOf<T>[] | null;
    /** The memory as the type lays it out: a line per field, with offset, size, path, bytes and value. */
    dump(type: Type | string, memory: Memory | bigint | number | null, offset?: number): string;
    /** The value at the memory, with 64-bit integers and enums as `options` says. */
    read<T extends Type | string, const O extends ReadOptions>(
      type: T,
      memory: Memory,
      offset: number,
      options: O,
    ): ReadAs<ValueOf<T>, O>;
    read<T extends Type | string, const O extends ReadOptions>(
      type: T,
      address: bigint | number | null,
      offset: number,
      options: O,
    ): ReadAs<ValueOf<T>, O> | null;
  }
}

declare const layout: {
  /**
   * The types declared in C text, pasted or preprocessed (`cc -E`), by
   * declared name: 'struct tm', 'union u', 'enum e', a typedef's name. The
   * result also holds every enum constant and integer macro by name, as a
   * number (a bigint beyond 2^53). What it does not take is a SyntaxError
   * naming line and column (and the header's file, line and column where
   * the text has line markers). Text with line markers skips a declaration
   * it cannot take and lists it in `skipped`; pasted text throws the first
   * error. `strict: true` throws the first error of any text, `strict: false`
   * skips in any text; a text none of whose declarations is taken throws.
   */
  cdef(
    text: string,
    options?: {
      target?: layout.Target;
      bitfields?: 'sysv' | 'arm64' | 'ms';
      strict?: boolean;
    },
  ): layout.CdefResult;
  /**
   * Runs the system C preprocessor on headers ('<pwd.h>', a file path, or an
   * array of them) and returns what `cdef` makes of its output, macros
   * included. For development and build time.
   */
  include(
    headers: string | readonly string[],
    options?: {
      cc?: string;
      defines?: { [name: string]: string | number | true } | readonly string[];
      includeDirs?: string | readonly string[];
      bitfields?: 'sysv' | 'arm64' | 'ms';
      /** Another ABI: the preprocessor is `clang --target=…` (without clang, the target's own gcc) unless `cc` names one. */
      target?: layout.Target;
      /** For `cdef`: true throws the first error in place of skipping the declaration. */
      strict?: boolean;
    },
  ): layout.CdefResult;
  /** A member with no padding before it, as with __attribute__((packed)) on a field. */
  packed<T extends layout.Type | string | layout.Member>(type: T): layout.Member<layout.MemberType<T>>;
  /** A struct of the given fields, in order. */
  struct<const F extends layout.FieldSpec>(
    fields: F & layout.CheckedFields<F>,
    options?: layout.AggregateOptions,
  ): layout.StructType<F>;
  /** A union of the given fields, all at offset 0. */
  union<const F extends layout.FieldSpec>(
    fields: F & layout.CheckedFields<F>,
    options?: layout.AggregateOptions,
  ): layout.UnionType<F>;
  /** `length` elements of `type`; length 0 is a flexible array member. */
  array(type: 'char', length: number, options?: { target?: layout.Target }): layout.CharArray;
  array<const T extends layout.Type | string>(
    type: T & layout.Checked<T>,
    length: number,
    options?: { target?: layout.Target },
  ): layout.ArrayOf<layout.Resolve<T>>;
  /** A pointer to `type`; a function gives a type defined later (a struct that points at itself). */
  pointer<const T extends layout.Type | string>(
    type: T & layout.Checked<T>,
    options?: { target?: layout.Target },
  ): layout.PointerTo<layout.Resolve<T>>;
  pointer<T extends layout.Type>(type: () => T): layout.PointerTo<T>;
  /** A bitfield of `width` bits of an integer, bool or enum type. */
  bits<const T extends layout.Type | string>(
    type: T & layout.Checked<T>,
    width: number,
  ): layout.Member<layout.Resolve<T>>;
  /** A member aligned to at least `n` bytes. */
  aligned<T extends layout.Type | string | layout.Member>(type: T, n: number): layout.Member<layout.MemberType<T>>;
  /** An enum: an integer type with named constants. */
  enumType(
    values: { [name: string]: number | bigint },
    options?: { name?: string; base?: layout.Type | string; target?: layout.Target },
  ): layout.Type<layout.EnumNumber, layout.EnumNumber, number | string, layout.Elements<layout.EnumNumber>>;
  /** The type of a C type name ('int', 'unsigned long', 'char*', 'int[4]'), or the type itself. */
  typeOf<const T extends layout.Type | string>(
    type: T & layout.Checked<T>,
    options?: { target?: layout.Target },
  ): layout.Resolve<T>;
  /**
   * A view whose properties read and write the memory in place. A raw
   * address (a BigInt or a Number) views the memory there; the null address
   * (0, 0n, or null as koffi gives it) gives null.
   */
  view<T extends layout.Type | string>(type: T, memory: layout.Memory, offset?: number): layout.ViewOf<T>;
  view<T extends layout.Type | string>(
    type: T,
    address: bigint | number | null,
    offset?: number,
  ): layout.ViewOf<T> | null;
  /** The value at the memory, copied into plain objects. */
  read<T extends layout.Type | string>(type: T, memory: layout.Memory, offset?: number): layout.ValueOf<T>;
  read<T extends layout.Type | string>(
    type: T,
    address: bigint | number | null,
    offset?: number,
  ): layout.ValueOf<T> | null;
  /** Writes a plain value; fields missing from it stay as they are. */
  write<T extends layout.Type | string>(
    type: T,
    memory: layout.Memory | bigint | number,
    offset: number,
    value: layout.InputOf<T>,
  ): void;
  /** Zeroed memory for the type, aligned as it needs, with `value` written into it. */
  alloc<T extends layout.Type | string>(type: T, value?: layout.InputOf<T>): Buffer;
  /**
   * The same functions for another ABI: its strings name that target's
   * types, and what it lays out is laid out by that target's rules.
   */
  createLayout(options?: { target?: layout.Target }): typeof layout;
} & layout.Edges;

export = layout;

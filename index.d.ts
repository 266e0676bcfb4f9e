// Types of bytewell's module object, for `require('bytewell')` and
// `import bytewell = require('bytewell')`. The ES module entry has its own
// declarations in index.d.mts, which re-export these.
//
// Memory is always named as a Buffer and an offset from its first byte; any
// other typed array or a DataView passes for the Buffer as well. The
// offset (and the length arguments) go through JavaScript's ToNumber and
// then lose their fraction; NaN and the infinities count as 0. Symbols and
// BigInts throw there, and a plain object, which converts to NaN, is almost
// always a mistake, so neither is accepted by these types.

/// <reference types="node" />

declare const memoryBridgeBrand: unique symbol;

declare namespace bytewell {
  /**
   * A value that the add-on converts to a signed 64-bit integer with
   * ToNumber: a number, a numeric string ("16", "0x10"), a boolean, `null`
   * (0), `undefined` (0), or an object whose `valueOf` gives one of these.
   */
  type NumberLike = number | string | boolean | null | undefined | { valueOf(): number | string | boolean };

  /**
   * What the functions accept where they take a Buffer: a Buffer, any other
   * typed array, or a DataView. The address is that of the view's own first
   * byte (its `byteOffset` into its ArrayBuffer included).
   */
  type BufferLike = NodeJS.ArrayBufferView;

  /**
   * The environment's memory bridge: an External (an opaque object with no
   * properties) whose data pointer is the bridge that peer add-ons call.
   * JavaScript can only pass it on; a peer reads the pointer with
   * `napi_get_value_external`.
   */
  interface MemoryBridge {
    readonly [memoryBridgeBrand]: 'bytewell.MemoryBridge';
  }

  /** Size in bytes of each native type on the build target. */
  interface SizeofTable {
    int8: number;
    uint8: number;
    int16: number;
    uint16: number;
    int32: number;
    uint32: number;
    int64: number;
    uint64: number;
    float: number;
    double: number;
    bool: number;
    byte: number;
    char: number;
    uchar: number;
    short: number;
    ushort: number;
    int: number;
    uint: number;
    long: number;
    ulong: number;
    longlong: number;
    ulonglong: number;
    pointer: number;
    size_t: number;
    /** An object slot, as read by `readObject` and written by `_writeObject`. */
    Object: number;
  }

  /** Alignment in bytes of each native type; the same keys as `sizeof` but `byte`. */
  type AlignofTable = Omit<SizeofTable, 'byte'>;

  /**
   * The environment's memory bridge for peer add-ons (opaque to JavaScript).
   * @example native: napi_get_value_external(env, instance, (void**)&bridge)
   */
  const instance: MemoryBridge;

  /**
   * Sizes of native types in bytes.
   * @example Buffer.alloc(bytewell.sizeof.pointer)
   */
  const sizeof: SizeofTable;

  /**
   * Alignments of native types in bytes (no `byte` key).
   * @example bytewell.alignof.Object // 8
   */
  const alignof: AlignofTable;

  /**
   * A zero-length Buffer over the null address.
   * @example bytewell.isNull(bytewell.NULL) // true
   */
  const NULL: Buffer;

  /** The same Buffer object as `NULL`. */
  const nullptr: Buffer;

  /**
   * The address of `buffer`'s first byte plus `offset`, as a Number (exact
   * below 2^53).
   * @throws TypeError "Buffer instance expected"
   */
  function address(buffer: BufferLike, offset?: NumberLike): number;

  /**
   * The address as 16 upper-case hexadecimal digits, no prefix.
   * @throws TypeError "Buffer instance expected"
   */
  function hexAddress(buffer: BufferLike, offset?: NumberLike): string;

  /**
   * Whether the address is 0.
   * @throws TypeError "Buffer instance expected"
   */
  function isNull(buffer: BufferLike, offset?: NumberLike): boolean;

  /**
   * The object or function stored in the 24-byte object slot at the
   * address, or `undefined` if the slot is empty or the object was collected.
   * @throws Error "readObject: Cannot read from nullptr pointer"
   * @throws Error "readObject: Object slot belongs to another environment"
   */
  function readObject(buffer: BufferLike, offset?: NumberLike): object | Function | undefined;

  /**
   * Stores a weak reference to `value` in the object slot, or clears it
   * with `null`.
   * @throws Error "readObject: Cannot write to nullptr pointer"
   * @throws TypeError "WriteObject's 3rd argument needs to be an object"
   * @throws Error "writeObject: Object slot belongs to another environment"
   */
  function _writeObject(buffer: BufferLike, offset: NumberLike, value: object | Function | null): void;

  /**
   * A Buffer of `length` bytes over the address stored in the pointer slot
   * (8 bytes) at the address. Length 0 gives a one-byte Buffer carrying the
   * pointer-only tag; a stored null gives a zero-length Buffer over 0.
   * @throws Error "readPointer: Cannot read from nullptr pointer"
   */
  function readPointer(buffer: BufferLike, offset?: NumberLike, length?: NumberLike): Buffer;

  /**
   * Stores the address of `value`'s first byte (or 0 for `null`) in the
   * pointer slot. With `retain` true, `value` stays alive as long as
   * `buffer` does. A fourth argument that is passed must be a boolean, so
   * an explicit `undefined` is refused as well.
   * @throws Error "writePointer: Cannot write to nullptr pointer"
   * @throws TypeError "writePointer: Buffer instance expected as third argument"
   * @throws TypeError "A boolean was expected" (retain not a boolean)
   */
  function _writePointer(
    buffer: BufferLike,
    offset: NumberLike,
    value: BufferLike | null,
    ...retain: [] | [retain: boolean]
  ): void;

  /**
   * The signed 64-bit integer at the address: a Number from -2^53 to 2^53,
   * otherwise its decimal String.
   * @throws TypeError "readInt64: Cannot read from nullptr pointer"
   */
  function readInt64(buffer: BufferLike, offset?: NumberLike): number | string;

  /**
   * Stores a signed 64-bit integer given as a Number or as a String
   * (decimal, 0x hexadecimal or 0 octal).
   * @throws TypeError "writeInt64: Cannot write to nullptr pointer"
   * @throws TypeError "writeInt64: Number/String 64-bit value required"
   * @throws TypeError "writeInt64: no digits we found in input String"
   * @throws TypeError "writeInt64: input String numerical value out of range"
   */
  function writeInt64(buffer: BufferLike, offset: NumberLike, value: number | string): void;

  /**
   * The unsigned 64-bit integer at the address: a Number up to 2^53,
   * otherwise its decimal String.
   * @throws TypeError "readUInt64: Cannot read from nullptr pointer"
   */
  function readUInt64(buffer: BufferLike, offset?: NumberLike): number | string;

  /**
   * Stores an unsigned 64-bit integer given as a Number or as a String.
   * @throws TypeError "writeUInt64: Cannot write to nullptr pointer"
   * @throws TypeError "writeUInt64: Number/String 64-bit value required"
   * @throws TypeError "writeUInt64: no digits we found in input String"
   * @throws TypeError "writeUInt64: input String numerical value out of range"
   */
  function writeUInt64(buffer: BufferLike, offset: NumberLike, value: number | string): void;

  /**
   * The NUL-terminated UTF-8 string at the address.
   * @throws Error "readCString: Cannot read from nullptr pointer"
   */
  function readCString(buffer: BufferLike, offset?: NumberLike): string;

  /**
   * A Buffer of `size` bytes over the memory at the address (note: the
   * offset comes third). Size 0 gives the one-byte pointer-only Buffer.
   * @throws Error "reinterpret: Cannot reinterpret from nullptr pointer"
   */
  function _reinterpret(buffer: BufferLike, size: NumberLike, offset?: NumberLike): Buffer;

  /**
   * A Buffer over the memory at the address up to, not including, the first
   * run of `size` zero bytes that starts at a multiple of `size`.
   * @throws Error "reinterpretUntilZeros: Cannot reinterpret from nullptr pointer"
   */
  function _reinterpretUntilZeros(buffer: BufferLike, size: NumberLike, offset?: NumberLike): Buffer;
}

export = bytewell;

// Type-checked by test/layout/declarations.test.js (tsc, strict), never
// run. Each line after a ts-expect-error comment must fail to compile.
import layout = require('bytewell/layout');

const point = layout.struct({ x: 'int32_t', y: 'double' });
const item = layout.struct(
  {
    id: 'int',
    serial: 'uint64_t',
    name: 'char*',
    flags: layout.bits('unsigned int', 3),
    ready: 'bool',
    at: point,
    corners: layout.array(point, 4),
    samples: 'float[8]',
    label: layout.array('char', 16),
    next: layout.pointer(point),
    opaque: 'void*',
    owner: 'Object',
  },
  { name: 'item' },
);

const memory: Buffer = layout.alloc(item, { id: 1, name: 'widget', at: { x: 1 }, serial: 5 });
const v = layout.view(item, memory);
const id: number = v.id;
const serial: bigint = v.serial;
const name: string | null = v.name;
const flags: number = v.flags;
const ready: boolean = v.ready;
const x: number = v.at.x;
const y: number = v.at.y;
// biome-ignore lint/style/noNonNullAssertion: an element under noUncheckedIndexedAccess, as a user reads it
const corner: number = v.corners[2]!.y;
// biome-ignore lint/style/noNonNullAssertion: the same
const sample: number = v.samples[0]!;
const length: number = v.label.length;
const ys = v.corners.column?.('y');
const firstY = ys === undefined || ArrayBuffer.isView(ys) ? undefined : ys.get(0);
ys !== undefined && !ArrayBuffer.isView(ys) && ys.set(1, 2.5);
const next = v.next;
const followed: number = next === null ? 0 : next.x;
const opaque: layout.VoidView | null = v.opaque;
const owner: object | undefined = v.owner;
v.id = 2;
v.name = 'gadget';
v.name = null;

const copy = layout.read(item, memory, 0);
const copiedName: string | null = copy.name;
const copiedAt: number = copy.at.y;
const copiedCorners: number = copy.corners.length;
const text: string = copy.label;
layout.write(item, memory, 0, { id: 3, serial: 7n, at: { y: 2.5 } });
layout.write('int', memory, 0, 5);

const size: number = item.size + item.align + item.offsetof('at.y');
const fields: readonly layout.Field[] = item.fields;
const described: string = String(item);
const raw = layout.view(point, 0x1000n);
const rx: number = raw === null ? 0 : raw.x;
// koffi gives null for NULL: the null address.
const none: number = layout.view(point, null)?.x ?? 0;
const noBuffer: Buffer = layout.fromAddress(null);
const declared: layout.Type | undefined = layout.cdef('struct s { int a; };')['struct s'];
const skippedNames: (string | null)[] = layout
  .cdef('struct s { int a; };', { strict: false })
  .skipped.map((s) => s.name);
const skippedFile: string | undefined = layout.include('<pwd.h>', { strict: true }).skipped[0]?.file;

// A list that points at itself, through a type declared beside it.
interface ListView {
  value: number;
  next: ListView | null;
}
type List = layout.Type<unknown, ListView, unknown, ListView>;
const list: List = layout.struct({ value: 'int32_t', next: layout.pointer((): List => list) });
const listView = layout.view(
  layout.struct({ head: layout.pointer(() => list), count: 'size_t', owner: 'uid_t' }),
  memory,
);
const headValue: number | undefined = listView.head?.next?.value;
const ownerId: number = listView.owner;
const dynamicName: string = 'int';
const dynamic = layout.struct({ any: dynamicName });
const when = layout.view(layout.struct({ at: 'time_t', fd: 'int[4]', p: 'const char *' }), memory);
const whenAt: number | bigint = when.at;

// @ts-expect-error an unknown C type name
layout.struct({ a: 'int', b: 'no_such_t' });
// @ts-expect-error an unknown C type name behind a pointer
layout.pointer('no_such_t*');
// @ts-expect-error an unknown C type name in an array
layout.typeOf('frob[3]');
// @ts-expect-error a pointer's view is of its target
const wrongHead: string | undefined = listView.head?.value;
// @ts-expect-error no such field
v.missing;
// @ts-expect-error an int field holds a number
v.id = 'three';
// @ts-expect-error a string field is a string or null
const wrong: number = v.name;
// @ts-expect-error write takes only the type's fields
layout.write(item, memory, 0, { nope: 1 });
// @ts-expect-error a 64-bit field reads as a BigInt
const narrow: number = v.serial;

// The edges of memory: addresses, koffi, atomics, C shapes.
const where: number = layout.addressOf(v) + layout.addressOf(v, 'at.y');
const bytes: Buffer = layout.bufferOf(v, 'label');
const at: Buffer = layout.fromAddress(0x1000n, 16);
const counter = layout.atomics(layout.view(layout.struct({ n: 'uint32_t' }), new SharedArrayBuffer(4)));
const added: number | bigint = counter.add('n', 1);
const woke: 'ok' | 'not-equal' | 'timed-out' = counter.wait('n', 0, 10);
const strings = layout.terminated('char*', 0x1000n);
const shown: string = layout.dump(item, memory);
const packet = layout.struct({ len: 'uint32_t', body: layout.counted('uint8_t', 'len') });
const kind = layout.enumType({ A: 1 });
const named: string | undefined = kind.nameOf(1);
const loose: unknown = layout.read(item, memory, 0, { int64: 'auto', enums: 'names' });
// @ts-expect-error int64 is one of four words
layout.read(item, memory, 0, { int64: 'double' });
const wasm = layout.createLayout({ target: 'wasm32' });
const wasmEntry = wasm.cdef('struct e { long id; };', { target: 'wasm32' })['struct e'] as layout.Type;
const abiName: string = wasmEntry.abi.name;
const onWindows = layout.struct({ h: 'HANDLE' }, { target: 'win32-x64' });
// @ts-expect-error a target is one of six names
layout.createLayout({ target: 'pdp11' });

export {
  where,
  bytes,
  at,
  added,
  woke,
  strings,
  shown,
  packet,
  named,
  loose,
  id,
  serial,
  name,
  flags,
  ready,
  x,
  y,
  corner,
  sample,
  length,
  opaque,
  owner,
  copiedName,
  copiedAt,
  followed,
  rx,
  none,
  noBuffer,
  copiedCorners,
  text,
  size,
  fields,
  described,
  declared,
  skippedNames,
  skippedFile,
  wrong,
  narrow,
  headValue,
  ownerId,
  dynamic,
  whenAt,
  wrongHead,
  abiName,
  onWindows,
  firstY,
};

// bind: headers to constants and callable functions.
declare const koffiModule: object;
const bound = layout.bind('<zlib.h>', { library: 'libz.so.1', koffi: koffiModule, defines: { Z_SOLO: true } });
const boundVersion: number | bigint | string | undefined = bound.constants.ZLIB_VERSION;
const boundResult: unknown = bound.functions.zlibVersion?.();
const boundTypes: layout.CdefResult = bound.types;
const why: string | undefined = bound.skipped[0]?.reason;
const kept: layout.BoundCallback = bound.callback('alloc_func', () => 0n);
const keptAt: bigint = kept.address;
kept.close();
// @ts-expect-error library is a name, null or a loaded library
layout.bind('<zlib.h>', { library: 5 });
// @ts-expect-error a callback takes the function pointer type's name
bound.callback(1, () => 0);
void [boundVersion, boundResult, boundTypes, why, keptAt];

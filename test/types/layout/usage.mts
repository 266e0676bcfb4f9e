// The ES module entry of bytewell/layout: the default export and the
// named exports. Type-checked only, never run.
import layout, {
  struct,
  view,
  read,
  write,
  alloc,
  addressOf,
  bufferOf,
  fromAddress,
  atomics,
  terminated,
  dump,
  counted,
  toKoffi,
  type Type,
  type ReadOptions,
} from 'bytewell/layout';

const pair = struct({ a: 'int', b: 'char*' });
const memory: Buffer = alloc(pair);
const v = view(pair, memory);
const a: number = v.a;
const b: string | null = read(pair, memory).b;
write(pair, memory, 0, { b: 'x' });
const t: Type = layout.typeOf('int');

const options: ReadOptions = { int64: 'string' };
const address: number = addressOf(v);
const bytes: Buffer = bufferOf(v);
const back: Buffer = fromAddress(BigInt(address), 8);
const field = atomics(v).load('a');
const names = terminated('char*', memory);
const text: string = dump(pair, memory);
const trailing = counted('int', 'a');
const koffiType: unknown = toKoffi(pair, {});

export { a, b, t, memory, options, bytes, back, field, names, text, trailing, koffiType };

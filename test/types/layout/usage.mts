// The ES module entry of bytewell/layout: the default export and the
// named exports. Type-checked only, never run.
import layout, { struct, view, read, write, alloc, type Type } from 'bytewell/layout';

const pair = struct({ a: 'int', b: 'char*' });
const memory: Buffer = alloc(pair);
const v = view(pair, memory);
const a: number = v.a;
const b: string | null = read(pair, memory).b;
write(pair, memory, 0, { b: 'x' });
const t: Type = layout.typeOf('int');

export { a, b, t, memory };

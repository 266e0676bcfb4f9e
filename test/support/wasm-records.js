'use strict';
// A WebAssembly module assembled here, byte by byte: memory of 1 page (at
// most 4), fill(at, n) writing n records { uint32_t id = i; int32_t
// square = i * i } from `at`, grow(pages) growing the memory from inside,
// and sum(at, n) adding the squares back up.
function uleb(n) {
  const out = [];
  do {
    let byte = n & 0x7f;
    n >>>= 7;
    if (n !== 0) byte |= 0x80;
    out.push(byte);
  } while (n !== 0);
  return out;
}
const vec = (items) => [...uleb(items.length), ...items.flat()];
const name = (text) => vec([...Buffer.from(text)]);
const section = (id, bytes) => [id, ...uleb(bytes.length), ...bytes];
const I32 = 0x7f;
const op = {
  block: [0x02, 0x40],
  loop: [0x03, 0x40],
  end: 0x0b,
  br: 0x0c,
  brIf: 0x0d,
  get: 0x20,
  set: 0x21,
  const: 0x41,
  geU: 0x4f,
  add: 0x6a,
  mul: 0x6c,
  shl: 0x74,
  store: 0x36,
  load: 0x28,
  grow: [0x40, 0x00],
};
// for (i = 0; i < n; i++) body(i); with params at, n and local i (2), acc (3).
const counting = (body) => [
  ...op.block,
  ...op.loop,
  op.get,
  2,
  op.get,
  1,
  op.geU,
  op.brIf,
  1,
  ...body,
  op.get,
  2,
  op.const,
  1,
  op.add,
  op.set,
  2,
  op.br,
  0,
  op.end,
  op.end,
];
const recordAt = [op.get, 0, op.get, 2, op.const, 3, op.shl, op.add];
const fill = counting([
  ...recordAt,
  op.get,
  2,
  op.store,
  2,
  0,
  ...recordAt,
  op.get,
  2,
  op.get,
  2,
  op.mul,
  op.store,
  2,
  4,
]);
const sum = [...counting([op.get, 3, ...recordAt, op.load, 2, 4, op.add, op.set, 3]), op.get, 3];
const body = (locals, code) => vec([...vec(locals), ...code, op.end]);
const MODULE = Buffer.from([
  0x00,
  0x61,
  0x73,
  0x6d,
  0x01,
  0x00,
  0x00,
  0x00,
  ...section(
    1,
    vec([
      [0x60, ...vec([I32, I32]), ...vec([])],
      [0x60, ...vec([I32]), ...vec([I32])],
      [0x60, ...vec([I32, I32]), ...vec([I32])],
    ]),
  ),
  ...section(3, vec([[0], [1], [2]])),
  ...section(5, vec([[0x01, 1, 4]])),
  ...section(
    7,
    vec([
      [...name('memory'), 0x02, 0],
      [...name('fill'), 0x00, 0],
      [...name('grow'), 0x00, 1],
      [...name('sum'), 0x00, 2],
    ]),
  ),
  ...section(10, vec([body([[1, I32]], fill), body([], [op.get, 0, ...op.grow]), body([[2, I32]], sum)])),
]);

module.exports = { MODULE };

'use strict';
// dump(type, memory, offset?): the memory as the type lays it out, one
// line per field with its offset, size, path, bytes in hex and value, a
// line for every padding hole, and the bits of each bitfield marked. It
// reads only the bytes the type covers: pointers show their address and
// are not followed.
const { LayoutTypeError } = require('../model/errors.js');
const { readBits } = require('../access/bitfield.js');
const { locate, BUFFER, RAW } = require('../access/memory.js');
const { slotValue, beyondAddresses, lengthAt } = require('../access/codec.js');
const { holdsOffset, slotOffset, offsetAddress } = require('../access/offset-pointer.js');

const SHOWN_BYTES = 16;
const SHOWN_ELEMENTS = 8;

function hex(memory, at, size) {
  const shown = Math.min(size, SHOWN_BYTES);
  const bytes = [];
  for (let i = 0; i < shown; i++) bytes.push(memory[at + i].toString(16).padStart(2, '0'));
  return bytes.join(' ') + (size > shown ? ' …' : '');
}

// The bytes of a bitfield, high bit first, its own bits as 0/1 and the
// others as '.'.
function bitsOf(memory, at, field) {
  const groups = [];
  const first = field.bitOffset;
  const last = field.bitOffset + field.bitWidth - 1;
  for (let byte = 0; byte * 8 <= last; byte++) {
    let text = '';
    for (let bit = 7; bit >= 0; bit--) {
      const n = byte * 8 + bit;
      text += n >= first && n <= last ? String((memory[at + byte] >> bit) & 1) : '.';
    }
    groups.push(text);
  }
  return groups.join(' ');
}

// The bytes from `at` that the rows of `type` read: its size, and for a
// flexible array at its end (or being the type) what its rows show of the
// elements the memory holds.
function shownSpan(type, memory, at) {
  let from = 0;
  let flexible = type;
  while (flexible.kind === 'struct' && flexible.fields.length > 0) {
    const last = flexible.fields[flexible.fields.length - 1];
    if (last.type.kind !== 'array' && last.type.kind !== 'struct') break;
    from += last.offset;
    flexible = last.type;
  }
  if (flexible.kind !== 'array' || flexible.length !== 0 || flexible.countedBy !== undefined) return type.size;
  const element = flexible.element;
  const size = Math.max(1, element.size);
  const n = Math.max(0, Math.floor((memory[BUFFER].length - at - from) / size));
  const viewed = element.kind === 'struct' || element.kind === 'union' || element.kind === 'array';
  const shown = viewed || element.elements === 'text' ? n * size : Math.min(n, SHOWN_ELEMENTS) * size;
  return Math.max(type.size, from + Math.max(shown, Math.min(n * size, SHOWN_BYTES)));
}

function createDump(context, typeArgument) {
  const { core } = context;
  const codecOf = (type) => context.codecOf(type);
  const spot = { memory: null, offset: 0 };

  function scalar(type, memory, at) {
    switch (type.kind) {
      case 'pointer':
      case 'string': {
        if (holdsOffset(type)) {
          const offset = slotOffset(memory, at);
          return offset === 0 ? 'NULL' : `0x${offset.toString(16)}`;
        }
        const value = slotValue(memory, at);
        if (value === 0n) return 'NULL';
        return beyondAddresses(memory, at) ? `0x${value.toString(16)} (not an address)` : `0x${value.toString(16)}`;
      }
      case 'object':
        return '(object slot)';
      case 'int': {
        const v = codecOf(type).read(memory, at);
        return typeof v === 'bigint' ? `${v}n` : String(v);
      }
      case 'enum': {
        const v = codecOf(type).read(memory, at);
        const name = type.nameOf(v);
        const text = typeof v === 'bigint' ? `${v}n` : String(v);
        return name === undefined ? text : `${text} (${name})`;
      }
      default:
        return String(codecOf(type).read(memory, at));
    }
  }

  function lengthOf(type, memory, at, countAt) {
    if (countAt !== undefined) return Number(codecOf(type.countType).read(memory, countAt));
    return lengthAt(type, memory, at);
  }

  // Rows [offset, size, path, bytes, value] for a value of `type` at `at`;
  // returns how many bytes they cover.
  function rows(out, type, memory, at, base, path, countAt) {
    const offset = at - base;
    if (type.kind === 'struct' || type.kind === 'union') {
      if (path !== '') out.push([String(offset), String(type.size), path, '', `(${type.name})`]);
      aggregateRows(out, type, memory, at, base, path);
      return type.size;
    }
    if (type.kind === 'array') {
      const n = Math.min(
        lengthOf(type, memory, at, countAt),
        Math.floor((memory[BUFFER].length - at) / Math.max(1, type.element.size)),
      );
      const size = n * type.element.size;
      const element = type.element;
      if (element.elements === 'text') {
        let end = at;
        const bytes = memory[BUFFER];
        while (end < at + n && bytes[end] !== 0) end++;
        out.push([
          String(offset),
          String(size),
          path,
          hex(bytes, at, size),
          JSON.stringify(bytes.toString('utf8', at, end)),
        ]);
        return size;
      }
      if (element.kind === 'struct' || element.kind === 'union' || element.kind === 'array') {
        out.push([
          String(offset),
          String(size),
          path,
          '',
          `(${n === type.length ? type.name : `${element.name}[${n}]`})`,
        ]);
        for (let i = 0; i < n; i++) rows(out, element, memory, at + i * element.size, base, `${path}[${i}]`);
        return size;
      }
      const values = [];
      for (let i = 0; i < Math.min(n, SHOWN_ELEMENTS); i++) values.push(scalar(element, memory, at + i * element.size));
      if (n > SHOWN_ELEMENTS) values.push('…');
      out.push([String(offset), String(size), path, hex(memory[BUFFER], at, size), `[${values.join(', ')}]`]);
      return size;
    }
    out.push([String(offset), String(type.size), path, hex(memory[BUFFER], at, type.size), scalar(type, memory, at)]);
    return type.size;
  }

  function aggregateRows(out, type, memory, at, base, path) {
    const prefix = path === '' ? '' : `${path}.`;
    let end = 0;
    const hole = (to) => {
      if (type.kind === 'struct' && to > end) {
        out.push([String(at - base + end), String(to - end), '(padding)', hex(memory[BUFFER], at + end, to - end), '']);
      }
    };
    for (const leaf of type.leaves) {
      if (leaf.bitfield !== null) {
        const field = leaf.bitfield;
        const start = at + leaf.start + field.offset;
        hole(leaf.start + field.offset);
        const bytes = (field.bitOffset + field.bitWidth + 7) >> 3;
        const v = readBits(memory[BUFFER], at + leaf.start, field);
        const text = typeof v === 'bigint' ? `${v}n` : String(v);
        out.push([
          `${start - base}.${field.bitOffset}`,
          `:${field.bitWidth}`,
          `${prefix}${leaf.name}`,
          `${hex(memory[BUFFER], start, bytes)} ${bitsOf(memory[BUFFER], start, field)}`,
          text,
        ]);
        end = Math.max(end, leaf.start + field.offset + bytes);
        continue;
      }
      hole(leaf.offset);
      const { count } = leaf;
      const member = count === null ? leaf.type : { ...leaf.type, countType: count.type };
      const shown = rows(
        out,
        member,
        memory,
        at + leaf.offset,
        base,
        `${prefix}${leaf.name}`,
        count === null ? undefined : at + count.offset,
      );
      end = Math.max(end, leaf.offset + shown);
    }
    hole(type.size);
  }

  return function dump(type, where, offset = 0) {
    const t = typeArgument(type, 'dump');
    if (!locate(core, 'dump', t, where, offset, spot)) {
      throw new LayoutTypeError(`dump ${t.name}: cannot dump the null address`);
    }
    const { memory, offset: at } = spot;
    spot.memory = null;
    if (context.guard !== null && memory[RAW] === true)
      context.guard(memory[BUFFER], at, shownSpan(t, memory, at), false, `dump ${t.name}`);
    const out = [];
    rows(out, t, memory, at, at, '');
    if (t.kind !== 'struct' && t.kind !== 'union') out[0][2] = '(value)';
    const heading = ['offset', 'size', 'field', 'bytes', 'value'];
    const widths = heading.map((h, i) => Math.max(h.length, ...out.map((row) => row[i].length)));
    const line = (row) =>
      [
        row[0].padStart(widths[0]),
        row[1].padStart(widths[1]),
        row[2].padEnd(widths[2]),
        row[3].padEnd(widths[3]),
        row[4],
      ]
        .join('  ')
        .trimEnd();
    const inMemory =
      memory[RAW] === true ? undefined : offsetAddress('dump', t, { memory: memory[BUFFER], offset: at });
    const title =
      inMemory === undefined
        ? `${t.name} at 0x${core.hexAddress(memory[BUFFER], at)}, ${t.size} bytes`
        : `${t.name} at offset 0x${inMemory.toString(16)} of its memory, ${t.size} bytes`;
    return [title, line(heading), ...out.map(line)].join('\n');
  };
}

module.exports = { createDump };

'use strict';
// Reads clang's record layouts (-Xclang -fdump-record-layouts-complete)
// into { 'struct name': { size, align, fields: { path: layout } } }, where a
// path is dotted as C spells it (an anonymous member's fields belong to the
// record around it) and a layout is 'byte' or 'bit+width' for bitfields,
// in bits from the record's start. Unnamed records, and clang's own, are
// left out; `fieldsOf` gives the same form for a layer type.

const BUILTIN = new Set(['struct __NSConstantString_tag', 'struct __va_list_tag', 'struct __va_list']);
const LINE = /^\s*(\d+)(?::(\d+)-(\d+)|:-)?\s\|\s(\s*)(.*)$/;
const SIZE = /^\s*\|\s*\[sizeof=(\d+),.*?align=(\d+)/;

function parseRecordLayouts(dump) {
  const records = {};
  const chunks = dump.split('*** Dumping AST Record Layout').slice(1);
  for (const chunk of chunks) {
    const lines = chunk.split('\n');
    const head = LINE.exec(lines.find((line) => LINE.test(line)) || '');
    if (head?.[4] !== '') continue;
    const name = head[5].trim();
    const record = { size: 0, align: 0, fields: {} };
    const names = []; // by depth, null for an anonymous member
    let started = false;
    for (const line of lines) {
      const size = SIZE.exec(line);
      if (size) {
        record.size = Number(size[1]);
        record.align = Number(size[2]);
        break;
      }
      const match = LINE.exec(line);
      if (!match) continue;
      if (!started) {
        started = true;
        continue;
      }
      const depth = match[4].length / 2;
      const text = match[5];
      const anonymous = / \(anonymous (?:struct |union )?at [^)]*\) ?$/.test(` ${text}`) || text.endsWith(' ');
      const fieldName = anonymous ? null : text.slice(text.lastIndexOf(' ') + 1);
      names.length = depth - 1;
      names.push(fieldName);
      if (fieldName === null) continue; // an anonymous member or an unnamed bitfield
      const path = names.filter((part) => part !== null).join('.');
      const byte = Number(match[1]);
      if (match[2] !== undefined) {
        const start = byte * 8 + Number(match[2]);
        record.fields[path] = `${start}+${Number(match[3]) - Number(match[2]) + 1}`;
      } else {
        record.fields[path] = `${byte * 8}`;
      }
    }
    if (/\((?:anonymous|unnamed)/.test(name) || BUILTIN.has(name)) continue;
    records[name] = record;
  }
  return records;
}

// A layer type's fields in the same form, nested records expanded.
function fieldsOf(type, prefix = '', base = 0, out = {}) {
  for (const field of type.fields) {
    const bit = (base + field.offset) * 8;
    if (field.name === null) {
      fieldsOf(field.type, prefix, base + field.offset, out);
      continue;
    }
    const path = prefix + field.name;
    if (field.bitWidth !== undefined) {
      out[path] = `${bit + field.bitOffset}+${field.bitWidth}`;
      continue;
    }
    out[path] = `${bit}`;
    if ((field.type.kind === 'struct' || field.type.kind === 'union') && !field.type.opaque) {
      fieldsOf(field.type, `${path}.`, base + field.offset, out);
    }
  }
  return out;
}

module.exports = { parseRecordLayouts, fieldsOf };

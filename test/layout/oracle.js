'use strict';
// The compiler oracle's two halves, over a map of declared names to types:
//  - cProgram(types, includes) writes a C program that prints, as JSON, what
//    the compiler makes of each name: sizeof, _Alignof, offsetof of every
//    member (dotted paths into nested members), enum constants and
//    signedness, and for bitfields the bytes after storing known values and
//    the values read back;
//  - layerReport(types) computes the same JSON from the layer.
// Both sides set the same bits (bitfieldValues), so the two reports are
// equal exactly when the layer lays everything out as the compiler does.
// This file also runs under Windows Node (scripts/windows-layout.js).
const { readBits, writeBits } = require('../../lib/layout/access/bitfield.js');

const AGGREGATE = new Set(['struct', 'union']);

// Byte-offset members and bitfields of an aggregate, with paths as C
// spells them (anonymous members' fields belong to the enclosing type).
function members(type, prefix = '', base = 0, out = { offsets: [], bitfields: [] }) {
  for (const field of type.fields) {
    if (field.name === null) {
      members(field.type, prefix, base + field.offset, out);
      continue;
    }
    const path = prefix + field.name;
    if (field.bitWidth !== undefined) {
      out.bitfields.push({ path, field: { ...field, offset: base + field.offset } });
      continue;
    }
    out.offsets.push(path);
    if (AGGREGATE.has(field.type.kind)) members(field.type, `${path}.`, base + field.offset, out);
  }
  return out;
}

// Four rounds of bit patterns per bitfield: all ones, the top bit alone,
// alternating bits, and a small pattern of its own; each is the value of
// those bits in the field's type (so both sides agree on the bits even
// where they disagree on whether plain char is signed).
function bitfieldValues(bitfields) {
  return [0, 1, 2, 3].map((round) =>
    bitfields.map(({ field }, index) => {
      const width = field.bitWidth;
      const signed = field.type.kind !== 'bool' && field.type.signed;
      const patterns = [-1n, 1n << BigInt(width - 1), 0xaaaaaaaaaaaaaaaan, BigInt(index + 1) * 0x9dn];
      const bits = BigInt.asUintN(width, patterns[round]);
      return signed ? BigInt.asIntN(width, bits) : bits;
    }),
  );
}

// The types of a cdef result (which also holds its constants).
function typeEntries(types) {
  return Object.entries(types).filter(
    ([, type]) => type !== null && typeof type === 'object' && typeof type.kind === 'string',
  );
}

function cLiteral(value) {
  if (value >= 0n) return `${value}ULL`;
  return `(-${-value - 1n}LL - 1)`;
}

function cProgram(types, includes) {
  const lines = [
    ...includes.map((file) => `#include ${file}`),
    '#include <stdio.h>',
    '#include <stddef.h>',
    '#include <string.h>',
    'static FILE *out;',
    // printf's %llu and %zu are not in every C runtime mingw links.
    'static void put_u(unsigned long long v) { char b[24]; int i = 23; b[i] = 0;',
    "  do { b[--i] = (char)('0' + v % 10); v /= 10; } while (v); fputs(b + i, out); }",
    "static void put_i(long long v) { if (v < 0) { fputc('-', out); put_u(0ULL - (unsigned long long)v); } else put_u((unsigned long long)v); }",
    'static void put_bytes(const void *p, size_t n) { const unsigned char *b = p; size_t i;',
    '  fputc(\'"\', out); for (i = 0; i < n; i++) fprintf(out, "%02x", b[i]); fputc(\'"\', out); }',
    'int main(int argc, char **argv) {',
    '  out = argc > 1 ? fopen(argv[1], "w") : stdout;',
    '  if (!out) return 2;',
    '  fputs("{", out);',
  ];
  let first = true;
  for (const [name, type] of typeEntries(types)) {
    const key = JSON.stringify(name);
    lines.push(`  fputs(${JSON.stringify(`${first ? '' : ','}${key}:{"size":`)}, out); put_u(sizeof(${name}));`);
    lines.push(`  fputs(",\\"align\\":", out); put_u(_Alignof(${name}));`);
    first = false;
    if (type.kind === 'enum') {
      lines.push(`  fputs(",\\"signed\\":", out); fputs((${name})-1 < 0 ? "true" : "false", out);`);
      lines.push('  fputs(",\\"values\\":{", out);');
      Object.keys(type.values).forEach((constant, i) => {
        lines.push(
          `  fputs(${JSON.stringify(`${i ? ',' : ''}"${constant}":"`)}, out); put_i((long long)${constant}); fputs("\\"", out);`,
        );
      });
      lines.push('  fputs("}", out);');
    }
    if (AGGREGATE.has(type.kind)) {
      const { offsets, bitfields } = members(type);
      lines.push('  fputs(",\\"offsets\\":{", out);');
      offsets.forEach((path, i) => {
        lines.push(`  fputs(${JSON.stringify(`${i ? ',' : ''}"${path}":`)}, out); put_u(offsetof(${name}, ${path}));`);
      });
      lines.push('  fputs("}", out);');
      if (bitfields.length) {
        lines.push('  fputs(",\\"bitfields\\":[", out);');
        bitfieldValues(bitfields).forEach((values, round) => {
          lines.push(`  { ${name} v; memset(&v, 0, sizeof v);`);
          for (const [i, { path }] of bitfields.entries()) lines.push(`    v.${path} = ${cLiteral(values[i])};`);
          lines.push(`    fputs(${JSON.stringify(`${round ? ',' : ''}{"bytes":`)}, out); put_bytes(&v, sizeof v);`);
          lines.push('    fputs(",\\"read\\":[", out);');
          bitfields.forEach(({ path, field }, i) => {
            const signed = field.type.kind !== 'bool' && field.type.signed;
            lines.push(
              `    fputs(${JSON.stringify(`${i ? ',' : ''}"`)}, out); ` +
                `${signed ? 'put_i((long long)' : 'put_u((unsigned long long)'}v.${path}); fputs("\\"", out);`,
            );
          });
          lines.push('    fputs("]}", out); }');
        });
        lines.push('  fputs("]", out);');
      }
    }
    lines.push('  fputs("}", out);');
  }
  lines.push('  fputs("}\\n", out);', '  return fclose(out) != 0;', '}', '');
  return lines.join('\n');
}

function layerReport(types) {
  const report = {};
  for (const [name, type] of typeEntries(types)) {
    const entry = { size: type.size, align: type.align };
    if (type.kind === 'enum') {
      entry.signed = type.signed;
      entry.values = Object.fromEntries(Object.entries(type.values).map(([k, v]) => [k, String(v)]));
    }
    if (AGGREGATE.has(type.kind)) {
      const { offsets, bitfields } = members(type);
      entry.offsets = Object.fromEntries(offsets.map((path) => [path, type.offsetof(path)]));
      if (bitfields.length) {
        entry.bitfields = bitfieldValues(bitfields).map((values) => {
          const buffer = Buffer.alloc(type.size);
          bitfields.forEach(({ field }, i) => {
            const value =
              field.type.kind === 'bool' ? values[i] !== 0n : field.type.size === 8 ? values[i] : Number(values[i]);
            writeBits(buffer, 0, field, value);
          });
          return {
            bytes: buffer.toString('hex'),
            read: bitfields.map(({ field }) => {
              const value = readBits(buffer, 0, field);
              return typeof value === 'boolean' ? String(Number(value)) : String(value);
            }),
          };
        });
      }
    }
    report[name] = entry;
  }
  return report;
}

// The fields on which two reports of the same names differ.
function differences(compiler, layer, names = Object.keys(layer)) {
  const found = [];
  for (const name of names) {
    const a = JSON.stringify(compiler[name]);
    const b = JSON.stringify(layer[name]);
    if (a !== b) found.push(`${name}:\n  compiler ${a}\n  layer    ${b}`);
  }
  return found;
}

module.exports = { typeEntries, cProgram, layerReport, differences, members };

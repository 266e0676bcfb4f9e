'use strict';
// What cdef makes of preprocessed headers, in the form the clang oracle
// compares (test/layout-headers.test.js): for each text, the records of the
// result ({ size, align, fields }) and the C declarations that make clang
// lay each one out. Run as a script (node header-report.js in.json
// out.json [arch | platform-arch]), it does so in a process that may take
// itself for another architecture or platform first, as platform-report.js
// does.
const fs = require('node:fs');
const { fieldsOf } = require('./clang-layouts.js');

// The record names of cdef's result, and for each a declaration that makes
// clang lay it out: the record itself, or a struct wrapping a typedef of an
// unnamed one (whose dump names it by place, not by the typedef), where a
// char after it is at its size.
function headerReport(text, bitfields) {
  const { cdef } = require('../../lib/layout/cdef/index.js');
  return probedRecords(cdef(text, { bitfields, strict: true }));
}

// The same of a cdef result.
function probedRecords(types) {
  const probes = [];
  const records = {};
  let i = 0;
  for (const [name, type] of Object.entries(types)) {
    if (!type || (type.kind !== 'struct' && type.kind !== 'union') || type.opaque) continue;
    let record;
    if (name === type.name && /^(?:struct|union) /.test(name)) {
      // A macro of the tag's name (mingw-w64's '#define RASCTRYINFO
      // struct RASCTRYINFO') would rename it.
      probes.push(`#undef ${name.slice(name.indexOf(' ') + 1)}\n${name} bytewell_probe_${i++};`);
      record = name;
    } else if (type.anonymous) {
      record = `struct bytewell_probe_${i}`;
      probes.push(`#undef ${name}\n${record} { ${name} v; char end; } bytewell_probe_${i++};`);
    } else {
      continue;
    }
    records[record] = { name, size: type.size, align: type.align, fields: fieldsOf(type) };
  }
  return { records, probes: probes.join('\n') };
}

// Makes this process take itself for `target` ('arm64', 'win32-x64'),
// before the layer is loaded.
function takePlatform(target) {
  const [platform, arch] = target?.includes('-') ? target.split('-') : [undefined, target];
  if (arch) Object.defineProperty(process, 'arch', { value: arch });
  if (platform) {
    Object.defineProperty(process, 'platform', { value: platform });
    // Windows' data model, before the layer reads the module's tables.
    if (platform === 'win32') {
      const { sizeof, alignof } = require('../../index.js');
      for (const key of ['long', 'ulong']) sizeof[key] = alignof[key] = 4;
    }
  }
}

if (require.main === module) {
  const [input, output, target] = process.argv.slice(2);
  takePlatform(target);
  const { texts, bitfields } = JSON.parse(fs.readFileSync(input, 'utf8'));
  const reports = {};
  for (const [header, text] of Object.entries(texts)) {
    try {
      reports[header] = headerReport(text, bitfields);
    } catch (error) {
      reports[header] = { error: error.stack };
    }
  }
  fs.writeFileSync(output, JSON.stringify(reports));
}

module.exports = { headerReport, probedRecords, takePlatform };

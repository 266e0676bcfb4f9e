'use strict';
// Writes the layer's report (test/layout/oracle.js) of the corpus, read by
// cdef and built by the constructors with this platform's rules, and of
// the system structs' mirror when one is named, to the file named by the
// first argument:
//   node test/layout/platform-report.js OUT [SYSTEM-HEADER]
// Run under Windows Node by scripts/windows-wine.js, and by
// layout-oracle.test.js for the arm64 rules on an x64 machine.
const fs = require('node:fs');
const path = require('node:path');

let report;
try {
  const { cdef } = require('../../lib/layout/cdef/index.js');
  const { layerReport } = require('./oracle.js');
  const { constructed } = require('./constructed.js');
  const { sizeof } = require('../../index.js');
  const corpus = fs.readFileSync(path.join(__dirname, 'corpus.h'), 'utf8');
  report = {
    platform: process.platform,
    arch: process.arch,
    long: sizeof.long,
    corpus: layerReport(cdef(corpus)),
    constructed: layerReport(constructed()),
  };
  if (process.argv[3]) report.system = layerReport(cdef(fs.readFileSync(process.argv[3], 'utf8')));
} catch (error) {
  report = { error: error.stack };
}
fs.writeFileSync(process.argv[2], JSON.stringify(report));

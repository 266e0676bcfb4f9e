'use strict';
// Run under Windows Node by scripts/windows-layout.js: writes the layer's
// report of the corpus (cdef and the constructors, with this platform's
// rules) to the file named by the first argument.
const fs = require('fs');
const path = require('path');

let report;
try {
  const { cdef } = require('../../lib/layout/cdef/index.js');
  const { layerReport } = require('./oracle.js');
  const { constructed } = require('./constructed.js');
  const { sizeof } = require('../../index.js');
  const corpus = fs.readFileSync(path.join(__dirname, 'corpus.h'), 'utf8');
  report = {
    platform: process.platform,
    long: sizeof.long,
    corpus: layerReport(cdef(corpus)),
    constructed: layerReport(constructed()),
  };
} catch (error) {
  report = { error: error.stack };
}
fs.writeFileSync(process.argv[2], JSON.stringify(report));

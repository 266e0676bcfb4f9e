'use strict';
// Loads the memory probe, the second native module of the package
// (src/probe/). Only checked mode loads it. Looked for, in order: the file
// BYTEWELL_PROBE_BINARY names; probe.node beside the add-on that
// BYTEWELL_BINARY names (the sanitizer build puts both in one folder); the
// build folder; the prebuild for this platform.
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');

function candidates() {
  const list = [];
  if (process.env.BYTEWELL_PROBE_BINARY) list.push(path.resolve(process.env.BYTEWELL_PROBE_BINARY));
  if (process.env.BYTEWELL_BINARY) {
    list.push(path.join(path.dirname(path.resolve(process.env.BYTEWELL_BINARY)), 'probe.node'));
  }
  list.push(
    path.join(root, 'build', 'Release', 'probe.node'),
    path.join(root, 'build', 'Debug', 'probe.node'),
    path.join(root, 'prebuilds', `${process.platform}-${process.arch}`, 'probe', 'probe.node'),
  );
  return list;
}

function loadProbe() {
  const tried = candidates();
  for (const file of tried) {
    if (fs.existsSync(file)) return require(file);
  }
  throw new Error(
    'bytewell/checked: could not find its memory probe (probe.node).\n' +
      `Tried:\n  ${tried.join('\n  ')}\n` +
      'Rebuild it with `npm rebuild bytewell --build-from-source` ' +
      '(needs cmake and a C++17 compiler).',
  );
}

module.exports = { loadProbe };

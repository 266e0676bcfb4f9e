'use strict';
// The test files, one folder per layer of test/, as paths relative to
// test/ with '/' separators ('core/int64.test.js'). They are listed here
// rather than globbed by the runner, whose argument rules differ between
// Node versions.
const fs = require('node:fs');
const path = require('node:path');

const LAYERS = ['core', 'layout', 'checked', 'hosts', 'docs'];
const isTestFile = (name) => name.endsWith('.test.js') || name.endsWith('.test.mjs');

// `testDir` is a test/ folder (the checkout's, or a copy in an installed
// package). A test file outside the layer folders is an error, not skipped.
function testFiles(testDir) {
  const stray = fs
    .readdirSync(testDir, { withFileTypes: true })
    .filter((entry) => entry.isFile() && isTestFile(entry.name))
    .map((entry) => entry.name);
  if (stray.length > 0) {
    throw new Error(`test files outside the layer folders (${LAYERS.join(', ')}): ${stray.join(', ')}`);
  }
  return LAYERS.flatMap((layer) =>
    fs
      .readdirSync(path.join(testDir, layer))
      .filter(isTestFile)
      .sort()
      .map((name) => `${layer}/${name}`),
  );
}

module.exports = { LAYERS, testFiles };

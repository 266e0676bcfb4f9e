'use strict';
// Runs every test file with Node's test runner. The files are listed here
// rather than globbed by the runner, whose argument rules differ between
// Node versions.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

// The native fixtures are built here, once and one after another, before
// the runner starts its files in parallel.
require('../test/support/fixtures').buildAllFixtures();

const dir = path.join(__dirname, '..', 'test');
const files = fs.readdirSync(dir)
  .filter((name) => name.endsWith('.test.js') || name.endsWith('.test.mjs'))
  // Files the checked pass leaves out (scripts/test-checked.js says why).
  .filter((name) => !(process.env.BYTEWELL_TEST_EXCLUDE || '').split(',').includes(name))
  .sort()
  .map((name) => path.join(dir, name));

const args = ['--expose-gc', '--test', ...process.argv.slice(2), ...files];
const result = spawnSync(process.execPath, args, { stdio: 'inherit' });
process.exit(result.status === null ? 1 : result.status);

'use strict';
// `npm run test:checked`: the whole suite a second time, with
// BYTEWELL_CHECKED=1, so that require('bytewell') in every test file, child
// process and worker is the checked module object. Every valid call must
// behave exactly as in the raw pass. Tests whose point is what the raw mode
// does with invalid input opt out one by one (rawOnly in
// test/support/checked.js, with the reason); whole files opt out here.
// Extra arguments go to scripts/test.js.
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const RAW_ONLY_FILES = {
  // Its blocks document the raw mode, conversions included; they run in the
  // ordinary pass, and docs/checked-mode.md asks for bytewell/checked itself.
  'docs.test.js': 'the documents show the raw mode',
};

const run = spawnSync(process.execPath, [path.join(__dirname, 'test.js'), ...process.argv.slice(2)], {
  stdio: 'inherit',
  env: {
    ...process.env,
    BYTEWELL_CHECKED: '1',
    BYTEWELL_TEST_EXCLUDE: Object.keys(RAW_ONLY_FILES).join(','),
  },
});
process.exit(run.status === null ? 1 : run.status);

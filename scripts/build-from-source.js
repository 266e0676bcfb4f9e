'use strict';
// Compiles the add-on from src/ into build/Release/ with the pinned
// cmake-js, against the pinned node-addon-api and node-api-headers. What
// the machine must provide (cmake, make or ninja, a C++17 compiler) is
// looked for first, so a missing one is named before anything is fetched
// or configured. Exits the process with a message on failure.
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { missingPrerequisites } = require('./build-prerequisites');
const { pinnedBuildTools } = require('./pinned-tools');

const root = path.join(__dirname, '..');

function fail(lines) {
  console.error(['bytewell: cannot build from source:', ...lines].join('\n  '));
  process.exit(1);
}

function buildFromSource() {
  const missing = missingPrerequisites();
  if (missing.length) fail(missing);
  let tools;
  try {
    tools = pinnedBuildTools(root);
  } catch (error) {
    fail([error.message]);
  }
  const result = spawnSync(process.execPath, [
    path.join(tools['cmake-js'], 'bin', 'cmake-js'), 'compile',
    `--CDNODE_ADDON_API_DIR=${tools['node-addon-api']}`,
  ], { cwd: root, stdio: 'inherit' });
  if (result.status !== 0) fail([`cmake-js compile failed (exit ${result.status ?? result.signal})`]);
}

module.exports = { buildFromSource };

if (require.main === module) buildFromSource();

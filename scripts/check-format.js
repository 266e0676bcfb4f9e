'use strict';
// Fails when a C++ file of the project differs from what clang-format makes
// of it (the style is .clang-format at the root).
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..');
const folders = ['src', 'include', 'test/fixtures', 'test/faults', 'examples/peer', 'bench/floor'];
const files = [];
function walk(dir) {
  if (!fs.existsSync(dir)) return;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'build' && entry.name !== 'node_modules') walk(full);
    } else if (/\.(cc|h)$/.test(entry.name)) {
      files.push(full);
    }
  }
}
for (const folder of folders) walk(path.join(root, folder));

const result = spawnSync('clang-format', ['--dry-run', '--Werror', ...files], {
  stdio: 'inherit',
});
if (result.error) {
  console.error(`clang-format could not run: ${result.error.message}`);
  process.exit(1);
}
if (result.status === 0) console.log(`clang-format: ${files.length} files clean`);
process.exit(result.status);

'use strict';
// Runs clang-tidy (checks in .clang-tidy) over the add-on's sources with the
// add-on's own defines and include folders; any finding fails.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..');
const src = path.join(root, 'src');
const files = [src, path.join(src, 'probe')].flatMap((dir) =>
  fs
    .readdirSync(dir)
    .filter((name) => name.endsWith('.cc') && name !== 'win_delay_load_hook.cc')
    .map((name) => path.join(dir, name)),
);
const compilerArgs = [
  '-std=c++17',
  `-I${require('node-api-headers').include_dir}`,
  `-I${path.resolve(root, require('node-addon-api').include_dir)}`,
  `-I${path.join(root, 'include')}`,
  `-I${src}`,
  '-DNAPI_VERSION=8',
  '-DNAPI_CPP_EXCEPTIONS',
  '-DNODE_API_SWALLOW_UNTHROWABLE_EXCEPTIONS',
  '-DNODE_ADDON_API_DISABLE_DEPRECATED',
];

const result = spawnSync('clang-tidy', ['--quiet', '--warnings-as-errors=*', ...files, '--', ...compilerArgs], {
  cwd: root,
  stdio: 'inherit',
});
if (result.error) {
  console.error(`clang-tidy could not run: ${result.error.message}`);
  process.exit(1);
}
if (result.status === 0) console.log(`clang-tidy: ${files.length} files clean`);
process.exit(result.status);

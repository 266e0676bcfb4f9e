'use strict';
// A user's side of an install: an empty project, a PATH that holds node,
// npm and the basic tools but no compiler, no cmake and no make, and the
// list of packages an install left in the project.
const fs = require('node:fs');
const path = require('node:path');

// A light install adds at most this many packages: bytewell, its loader
// and at most one more.
const MAX_PACKAGES = 3;
const BUILD_TOOLS = ['c++', 'g++', 'gcc', 'cc', 'clang++', 'clang', 'cmake', 'make', 'ninja'];
const BASIC_TOOLS = ['sh', 'env', 'cat', 'ls', 'mkdir', 'rm', 'cp', 'mv', 'uname', 'tar', 'gzip'];

function which(name, searchPath = process.env.PATH || '') {
  for (const dir of searchPath.split(path.delimiter)) {
    const file = path.join(dir, name);
    if (dir && fs.existsSync(file)) return fs.realpathSync(file);
  }
  return null;
}

// Makes `dir` a folder of links to `node`, an `npm` that runs `npmCli`
// with that node, and the basic tools; returns it, for use as PATH.
function toolFreePath(dir, node, npmCli) {
  fs.mkdirSync(dir, { recursive: true });
  fs.symlinkSync(node, path.join(dir, 'node'));
  fs.writeFileSync(path.join(dir, 'npm'), `#!/bin/sh\nexec ${JSON.stringify(node)} ${JSON.stringify(npmCli)} "$@"\n`, {
    mode: 0o755,
  });
  for (const tool of BASIC_TOOLS) {
    const found = which(tool);
    if (found) fs.symlinkSync(found, path.join(dir, tool));
  }
  const present = BUILD_TOOLS.filter((tool) => which(tool, dir));
  if (present.length) throw new Error(`${dir} holds build tools: ${present.join(', ')}`);
  return dir;
}

function emptyProject(parent, name) {
  const dir = path.join(parent, name);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(
    path.join(dir, 'package.json'),
    JSON.stringify({ name: `consumer-${name}`, version: '1.0.0', private: true }),
  );
  return dir;
}

// The packages an install placed in the project, from npm's own record of
// node_modules (node_modules/.package-lock.json), as "name@version".
function installedPackages(dir) {
  const record = JSON.parse(fs.readFileSync(path.join(dir, 'node_modules', '.package-lock.json'), 'utf8'));
  return Object.entries(record.packages)
    .filter(([where]) => where.startsWith('node_modules/'))
    .map(([where, { version }]) => `${where.slice(where.lastIndexOf('node_modules/') + 13)}@${version}`)
    .sort();
}

module.exports = { MAX_PACKAGES, BUILD_TOOLS, toolFreePath, emptyProject, installedPackages, which };

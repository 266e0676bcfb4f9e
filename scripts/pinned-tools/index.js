'use strict';
// The tools that build bytewell from source (cmake-js, node-addon-api,
// node-api-headers), at the exact versions this folder's package.json pins.
// A checkout has them as devDependencies in its own node_modules. An
// installed package has none (they are not runtime dependencies), so they
// are installed here with `npm ci` from this folder's package-lock.json:
// every package of their tree at its locked version, checked against its
// locked integrity, from the registry the user's npm is set up with, with
// no install scripts run.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const PINNED = require('./package.json').dependencies;

// The folder of each pinned tool under `modules`, or null unless every one
// is there at its pinned version.
function pinnedIn(modules) {
  const dirs = {};
  for (const [name, version] of Object.entries(PINNED)) {
    const dir = path.join(modules, name);
    try {
      if (JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8')).version !== version) {
        return null;
      }
    } catch {
      return null;
    }
    dirs[name] = dir;
  }
  return dirs;
}

// npm as the running install started it, else the one on PATH (also under
// yarn or pnpm, whose npm_execpath is their own).
function npmCommand() {
  const cli = process.env.npm_execpath;
  if (cli && /npm-cli\.js$/.test(cli)) {
    return [process.env.npm_node_execpath || process.execPath, [cli]];
  }
  return [process.platform === 'win32' ? 'npm.cmd' : 'npm', []];
}

// Settings of the npm that runs this install which would turn `npm ci`
// here into something else (a global or workspace install, a dry run).
const NOT_INHERITED = [
  'global',
  'location',
  'prefix',
  'workspace',
  'workspaces',
  'include_workspace_root',
  'dry_run',
  'package_lock_only',
  'ignore_scripts',
];

function fetchPinned() {
  const env = { ...process.env };
  for (const key of Object.keys(env)) {
    const setting = /^npm_config_(.+)$/i.exec(key);
    if (setting && NOT_INHERITED.includes(setting[1].toLowerCase())) delete env[key];
  }
  const [command, args] = npmCommand();
  const result = spawnSync(
    command,
    [...args, 'ci', '--prefix', __dirname, '--ignore-scripts', '--no-audit', '--no-fund', '--loglevel=error'],
    {
      env,
      stdio: 'inherit',
      shell: process.platform === 'win32' && args.length === 0,
    },
  );
  return result.status === 0;
}

// { 'cmake-js': dir, 'node-addon-api': dir, 'node-api-headers': dir }, taken
// from the package's own node_modules when they hold the pinned versions,
// else installed here. Throws when they cannot be had.
function pinnedBuildTools(packageRoot) {
  const own = pinnedIn(path.join(packageRoot, 'node_modules'));
  if (own) return own;
  const here = path.join(__dirname, 'node_modules');
  const installed = pinnedIn(here);
  if (installed) return installed;
  const list = Object.entries(PINNED)
    .map(([name, version]) => `${name}@${version}`)
    .join(', ');
  console.log(`bytewell: installing the pinned build tools (${list})`);
  if (!fetchPinned() || !pinnedIn(here)) {
    throw new Error(`could not install the pinned build tools (${list}) with npm`);
  }
  return pinnedIn(here);
}

module.exports = { pinnedBuildTools, PINNED };

'use strict';
// Loads the native add-on and exports its module object itself.
const path = require('path');
const nodeGypBuild = require('node-gyp-build');

function load() {
  try {
    return nodeGypBuild(__dirname);
  } catch (cause) {
    const tried = [
      path.join(__dirname, 'build', 'Release', 'binding.node'),
      path.join(__dirname, 'build', 'Debug', 'binding.node'),
      path.join(__dirname, 'prebuilds', `${process.platform}-${process.arch}`, '*.node'),
    ];
    const error = new Error(
      'bytewell: could not load its native add-on.\n' +
        `Tried:\n  ${tried.join('\n  ')}\n` +
        `Loader said: ${cause.message.trim()}\n` +
        'Rebuild it with `npm rebuild bytewell --build-from-source` ' +
        '(needs cmake and a C++17 compiler).');
    error.cause = cause;
    throw error;
  }
}

module.exports = load();

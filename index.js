'use strict';
// Loads the native add-on and exports its module object itself.
const path = require('node:path');
const nodeGypBuild = require('node-gyp-build');

// BYTEWELL_BINARY, when set, names the .node file to load instead of the
// one node-gyp-build finds; the test runs use it to load the sanitizer and
// fault-injection builds. Unset, nothing changes.
function load() {
  const binary = process.env.BYTEWELL_BINARY;
  if (binary) return require(path.resolve(binary));
  try {
    return nodeGypBuild(__dirname);
  } catch (cause) {
    // The add-on loaded and refused to register, saying why (a host that
    // forbids external buffers): that reason is the whole story.
    if (/^bytewell: /.test(cause.message)) throw cause;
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
        '(needs cmake, make or ninja, and a C++17 compiler).',
    );
    error.cause = cause;
    throw error;
  }
}

require('./lib/sweeping').sweepOnJavaScriptThread();
// BYTEWELL_CHECKED=1 (or true, yes): the checked object of lib/checked/
// instead.
module.exports = require('./lib/checked-mode').checkedMode()
  ? require('./lib/checked/wrap').checkedFor(load())
  : load();

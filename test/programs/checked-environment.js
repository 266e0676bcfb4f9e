'use strict';
// Prints, as JSON, what BYTEWELL_CHECKED made of require('bytewell') and
// require('bytewell/layout') in this process, with the warnings emitted
// while they loaded (and after loading them again).
const warnings = [];
process.on('warning', (warning) => warnings.push(warning.message));

const bytewell = require('bytewell');
const layout = require('bytewell/layout');
const checked = require('bytewell/checked');
const checkedLayout = require('bytewell/checked/layout');
delete require.cache[require.resolve('bytewell')];
require('bytewell');

setImmediate(() => {
  console.log(
    JSON.stringify({
      checked: bytewell === checked,
      layoutChecked: layout === checkedLayout,
      warnings,
    }),
  );
});

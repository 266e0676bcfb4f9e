'use strict';
// bytewell/layout: C structs, unions, arrays and pointers, read and written
// in place through views or copied to and from plain objects.
const { createLayout } = require('./create.js');

const core = require('../../index.js');

module.exports = {
  ...createLayout(core),
  // A context whose layouts are another target's: createLayout({ target }).
  createLayout: (options = {}) => createLayout(core, options),
};

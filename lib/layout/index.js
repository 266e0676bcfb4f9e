'use strict';
// bytewell/layout: C structs, unions, arrays and pointers, read and written
// in place through views or copied to and from plain objects.
const { createLayout } = require('./create.js');

module.exports = createLayout(require('../../index.js'));


'use strict';
// bytewell/layout: C structs, unions, arrays and pointers, read and written
// in place through views or copied to and from plain objects.
const { createLayout } = require('./create.js');

module.exports = createLayout(require('../../index.js'));

// Headers through the system preprocessor (development and build time),
// and packed members (as generated modules build them).
module.exports.include = require('./include.js').include;
module.exports.packed = require('./types.js').packed;

// Types of `require('bytewell/checked/layout')`: the layout API of
// bytewell/layout, whose accesses through an address are proven first
// (docs/checked-mode.md).
import layout = require('../../layout/index.js');

export = layout;

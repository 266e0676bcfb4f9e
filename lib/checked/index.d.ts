// Types of `require('bytewell/checked')`: the module object of bytewell
// itself, whose functions here prove their memory and arguments before
// they touch anything (docs/checked-mode.md).
import bytewell = require('../../index.js');

export = bytewell;

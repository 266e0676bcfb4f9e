'use strict';
// The folder holding bytewell/memory_bridge.h, for a peer add-on's build:
//   include_directories($(node -p "require('bytewell/include')"))
module.exports = __dirname;

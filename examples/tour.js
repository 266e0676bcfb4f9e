'use strict';
// A short tour of bytewell over real memory.
const bytewell = require('..');

const buf = Buffer.alloc(32);
console.log('address of a 32-byte Buffer:', bytewell.address(buf), bytewell.hexAddress(buf));
console.log('NULL is null:', bytewell.isNull(bytewell.NULL));

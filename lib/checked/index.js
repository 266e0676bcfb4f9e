'use strict';
// `require('bytewell/checked')`: the checked module object (lib/checked/wrap.js
// says what it is). With BYTEWELL_CHECKED=1 the package's main entry is
// already this object.
const { checkedFor } = require('./wrap');

module.exports = checkedFor(require('../../index.js'));

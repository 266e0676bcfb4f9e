'use strict';
// bytewell/layout: C structs, unions, arrays and pointers, read and written
// in place through views or copied to and from plain objects.
const { createLayout } = require('./create.js');

// Layouts, cdef and views of JavaScript's own memory need no add-on; where
// it cannot load (a checkout with no build), whatever reaches memory at an
// address throws the reason it could not.
function loadCore() {
  try {
    return require('../../index.js');
  } catch (error) {
    return new Proxy(
      {},
      {
        get() {
          throw error;
        },
      },
    );
  }
}

// In checked mode (BYTEWELL_CHECKED) this is bytewell/checked/layout itself,
// where the add-on loads.
const checkedLayout = require('../checked-mode.js').checkedMode() ? loadCheckedLayout() : null;

function loadCheckedLayout() {
  try {
    require('../../index.js');
  } catch {
    return null;
  }
  return require('../checked/layout/index.js');
}

if (checkedLayout !== null) {
  module.exports = checkedLayout;
} else {
  const core = loadCore();
  module.exports = {
    ...createLayout(core),
    // A context whose layouts are another target's: createLayout({ target }).
    createLayout: (options = {}) => createLayout(core, options),
  };
}

'use strict';
// `require('bytewell/checked/layout')`: the layout API (bytewell/layout) on
// the checked module object. Every access a view, a read or a write makes
// to memory reached through an address is proven first, field by field,
// and a refusal names the layer's operation and field.
const { createLayout } = require('../../layout/create.js');
const { layerFor } = require('../wrap.js');

const { core, guard } = layerFor(require('../index.js'));

module.exports = {
  ...createLayout(core, { guard }),
  createLayout: (options = {}) => createLayout(core, { ...options, guard }),
};

'use strict';
// The offset and type of the member that counts `name`'s elements, from
// the field records of `type` and its anonymous members.
function countOffset(type, name, base = 0) {
  for (const field of type.fields) {
    if (field.name === name && field.count) return { offset: base + field.count.offset, type: field.count.type };
    if (field.name === null) {
      const found = countOffset(field.type, name, base + field.offset);
      if (found) return found;
    }
  }
  return undefined;
}

module.exports = { countOffset };

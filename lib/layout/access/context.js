'use strict';
// A layout context: the module object whose functions the generated code
// calls, and the codecs (codec.js) and view makers (view.js) made for it,
// each once per type. bytewell/layout has one over the module object that
// `require('bytewell')` gives; checked mode has its own.
//   core       the module object;
//   guard      null, or a function called before every access to memory
//              reached through an address (a raw address, a pointer, a
//              Buffer the module made over one): by each generated getter
//              and setter, each array element access, and each
//              read/write/view call, as
//                guard(buffer, byteOffset, byteLength, isWrite, where)
//              with `buffer` the Buffer over that memory, the range in it,
//              and `where` the operation and the field path as errors name
//              them ('view struct tm.tm_sec', 'write struct tm.tm_sec',
//              'read struct tm', 'view int[4][2]'). It may throw to refuse
//              the access. With guard null no guard code is generated;
//   decorate   null, or (prototype, type) => void, called once for each
//              struct, union and void view class made, after its own
//              properties are defined, and with type null for each
//              prototype of array views made (one per length, and one
//              per view of a flexible array);
//   reached    the memory that pointers of this context reached, by address.
// codecOf(type) is { read(memory, offset), write(memory, offset, value,
// where), label }; makerOf(type) is (memory, offset) => view. `memory`
// everywhere is a layout DataView (memory.js).
const { createReached, RAW } = require('./memory.js');
const { makeCodec } = require('./codec.js');
const { makeMaker } = require('./view.js');

// What a context makes for each type, made once.
class PerType {
  constructor(make) {
    this.make = make;
    this.made = new WeakMap();
  }

  of(type) {
    let value = this.made.get(type);
    if (value === undefined) {
      value = this.make(type);
      this.made.set(type, value);
    }
    return value;
  }
}

class LayoutContext {
  constructor(core, { guard = null, decorate = null } = {}) {
    this.core = core;
    this.guard = guard;
    this.decorate = decorate;
    this.reached = createReached();
    // `label` leads the errors of write(type, ...).
    this.codecs = new PerType((type) => ({ ...makeCodec(type, this), label: `write ${type.name}` }));
    // A guard's `note`, told of a pointer field over memory it need not
    // prove (so that errors name the field), or null.
    this.note = guard !== null && typeof guard.note === 'function' ? guard.note : null;
    if (guard === null) {
      this.makers = new PerType((type) => makeMaker(type, this));
    } else {
      // Views of memory JavaScript owns need no guard: they are made by
      // makers of a context without one (whose nested makers are this
      // context's again), so their accessors are the unguarded ones.
      const plain = Object.create(this, { guard: { value: null } });
      const plainMakers = new PerType((type) => makeMaker(type, plain));
      this.makers = new PerType((type) => {
        const guarded = makeMaker(type, this);
        const unguarded = plainMakers.of(type);
        return (m, o) => (m[RAW] === true ? guarded(m, o) : unguarded(m, o));
      });
    }
    // The last type each was asked for, which a loop asks for again.
    this.codecType = null;
    this.codec = null;
    this.makerType = null;
    this.maker = null;
  }

  codecOf(type) {
    if (type !== this.codecType) {
      this.codec = this.codecs.of(type);
      this.codecType = type;
    }
    return this.codec;
  }

  makerOf(type) {
    if (type !== this.makerType) {
      this.maker = this.makers.of(type);
      this.makerType = type;
    }
    return this.maker;
  }
}

module.exports = { LayoutContext };

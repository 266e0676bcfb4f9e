'use strict';
// The one way the layer generates code. An Emitter gathers the values the
// generated source may use, each bound under a checked identifier (its
// imports and named temporaries), and compiles the source once, as the
// body of a function of those names that it calls at once: emit(body)
// returns what the body returns. Every emit compiles on its own, so each
// generated function keeps feedback of its own and its call sites stay
// monomorphic. The source of what an emitter made is emitter.source(),
// and sourcesOf(type) lists it for every emitter made for a type.
//
// Generated code holds only identifiers checked here and integers; field
// names were checked when their type was made and are checked again.
const { InternalError, LayoutRangeError, LayoutTypeError } = require('../model/errors.js');
const { IDENTIFIER } = require('../model/type.js');

function identifier(name) {
  if (typeof name !== 'string' || !IDENTIFIER.test(name)) {
    throw new LayoutTypeError(`layout: ${JSON.stringify(String(name))} is not an identifier`);
  }
  return name;
}

function integer(n) {
  if (!Number.isSafeInteger(n) || n < 0) throw new LayoutRangeError(`layout: ${n} is not an offset`);
  return String(n);
}

// type -> [emitter, …] of what was emitted for it, in order.
const emitted = new WeakMap();

class Emitter {
  // `type` is what the code is made for (null for none), `what` says what
  // it is ('codec', 'view class' …).
  constructor(type, what) {
    this.type = type;
    this.what = what;
    this.names = [];
    this.values = [];
    this.bound = new Set();
    this.counts = new Map();
    this.body = null;
  }

  // `value` bound under `name` in the generated code; returns the name.
  import(name, value) {
    identifier(name);
    if (this.bound.has(name)) throw new LayoutTypeError(`layout: ${name} is bound twice in generated code`);
    this.bound.add(name);
    this.names.push(name);
    this.values.push(value);
    return name;
  }

  // Several values at once, by name.
  imports(values) {
    for (const name of Object.keys(values)) this.import(name, values[name]);
    return this;
  }

  // `value` bound under a fresh name that starts with `prefix` (p0, p1 …).
  temporary(prefix, value) {
    const n = this.counts.get(prefix) || 0;
    this.counts.set(prefix, n + 1);
    return this.import(`${prefix}${n}`, value);
  }

  // Compiles `body` with the bound names and runs it: what it returns.
  emit(body) {
    if (this.body !== null) throw new InternalError('layout: an emitter emits once');
    this.body = body;
    if (this.type !== null && typeof this.type === 'object') {
      let list = emitted.get(this.type);
      if (list === undefined) {
        list = [];
        emitted.set(this.type, list);
      }
      list.push(this);
    }
    return new Function(...this.names, body)(...this.values);
  }

  // The generated code as the function it is compiled as, headed by what
  // it was made for.
  source() {
    const name = this.type !== null && typeof this.type === 'object' ? `${this.type.name} ` : '';
    return `// ${name}${this.what}\n(function (${this.names.join(', ')}) {${this.body}\n})`;
  }
}

// The sources of the code generated for a type so far (its codecs, its
// view class and accessors, in every layout context), oldest first.
function sourcesOf(type) {
  return (emitted.get(type) || []).map((emitter) => emitter.source());
}

module.exports = { Emitter, sourcesOf, identifier, integer };

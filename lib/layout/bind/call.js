'use strict';
// Functions of a signature, called through the koffi module handed in:
// each argument is checked first (koffi takes a Number for a pointer as an
// address, and a wrong one ends the process), views go to C as their
// addresses, and a result that points at a laid-out struct is a view of it.
const { LayoutReferenceError, LayoutTypeError } = require('../model/errors.js');
const { isView, describe, TYPE, MEMORY, OFFSET, SOURCE, BUFFER } = require('../access/memory.js');
const { toKoffi } = require('../edges/koffi.js');
const { spell } = require('./signature.js');

// Names a C function may have that no JavaScript function may.
const RESERVED = new Set(
  [
    'arguments break case catch class const continue debugger default delete do else enum eval export extends',
    'false finally for function if implements import in instanceof interface let new null package private',
    'protected public return static super switch this throw true try typeof var void while with yield await',
  ]
    .join(' ')
    .split(' '),
);

// koffi's names of prototypes are one name space per process.
let prototypes = 0;

// A registered callback (bind(...).callback): its address goes to C.
class Callback {
  constructor(address, koffi, pointer) {
    this.address = address;
    this.closed = false;
    Object.defineProperty(this, 'close', {
      value: () => {
        if (this.closed) return;
        this.closed = true;
        koffi.unregister(pointer);
      },
    });
  }

  [Symbol.dispose]() {
    this.close();
  }
}

const isPlainChar = (type) => type.kind === 'int' && type.size === 1 && type.name === 'char';
const laidOut = (type) => (type.kind === 'struct' || type.kind === 'union') && !type.opaque && type.size > 0;

// koffi's integer of the width and sign of an integer or enum type.
const integerName = (type) => `${type.signed ? '' : 'u'}int${type.size * 8}_t`;

// Two declarations of one struct (from two parses, or a generated module).
function sameRecord(a, b) {
  return (
    a === b || (a.kind === b.kind && a.name === b.name && a.size === b.size && a.align === b.align && !a.anonymous)
  );
}

class Caller {
  // `layout`: the view, addressOf (and typeOf) of the layout API.
  constructor(koffi, layout) {
    this.koffi = koffi;
    this.layout = layout;
    this.protos = new WeakMap(); // function C type -> koffi prototype
    this.addresses = new WeakMap(); // Buffer of a view's memory -> its address
  }

  // The address of a view, its memory's address found once: a Buffer's
  // bytes do not move once their address was taken.
  address(value) {
    // A wasm32 layout's addresses are offsets in its memory, no place for C.
    if (value[TYPE].abi.name === 'wasm32') return undefined;
    const memory = value[MEMORY];
    if (memory[SOURCE] !== null) return this.layout.addressOf(value);
    let base = this.addresses.get(memory);
    if (base === undefined) {
      base = this.layout.addressOf(value) - value[OFFSET];
      this.addresses.set(memory, base);
    }
    return base + value[OFFSET];
  }

  unsupported(what, c) {
    return new LayoutTypeError(`${what}: koffi cannot pass ${spell(c)}`);
  }

  // { koffi: its type, kind } of a parameter or result.
  plan(c, what) {
    const { koffi } = this;
    if (c.kind === 'value') {
      const { type } = c;
      switch (type.kind) {
        case 'void':
          if (type.unlaid) throw this.unsupported(what, c);
          return { koffi: 'void', kind: 'void' };
        case 'int':
        case 'enum':
          return { koffi: integerName(type), kind: 'number' };
        case 'bool':
          return { koffi: 'bool', kind: 'bool' };
        case 'float':
          if (type.size !== 4 && type.size !== 8) throw this.unsupported(what, c);
          return { koffi: type.size === 4 ? 'float' : 'double', kind: 'number' };
        case 'struct':
        case 'union':
          if (!laidOut(type)) throw this.unsupported(what, c);
          return { koffi: toKoffi(type, koffi), kind: 'record', type };
        default:
          throw this.unsupported(what, c);
      }
    }
    if (c.kind !== 'pointer') throw this.unsupported(what, c);
    const to = c.to;
    if (to.kind === 'function') {
      return { koffi: koffi.pointer(this.proto(to, what)), kind: 'callback', c: to };
    }
    if (to.kind === 'value' && isPlainChar(to.type)) return { koffi: 'const char *', kind: 'string' };
    if (to.kind === 'value' && laidOut(to.type)) return { koffi: 'void *', kind: 'view', type: to.type };
    const element = to.kind === 'value' && (to.type.kind === 'int' || to.type.kind === 'float') ? to.type : null;
    return { koffi: 'void *', kind: 'pointer', element };
  }

  proto(c, what) {
    let found = this.protos.get(c);
    if (found === undefined) {
      const result = this.plan(c.returns, `${what} (its callback's result)`);
      const params = c.params.map((p, i) => this.plan(p.c, `${what} (its callback's parameter ${i + 1})`).koffi);
      const name = `bytewell_callback_${prototypes++}`;
      found = c.convention
        ? this.koffi.proto(c.convention, name, result.koffi, params)
        : this.koffi.proto(name, result.koffi, params);
      this.protos.set(c, found);
    }
    return found;
  }

  // A JavaScript function for C to call: views for laid-out struct
  // pointers, the rest as koffi gives them.
  callbackOf(c, fn) {
    const views = c.params.map((p) =>
      p.c.kind === 'pointer' && p.c.to.kind === 'value' && laidOut(p.c.to.type) ? p.c.to.type : null,
    );
    if (views.every((type) => type === null)) return fn;
    const { view } = this.layout;
    return (...args) => {
      for (let i = 0; i < views.length; i++) {
        if (views[i] !== null && args[i] !== null) args[i] = view(views[i], args[i]);
      }
      return fn(...args);
    };
  }

  register(c, fn, what) {
    if (typeof fn !== 'function') throw new LayoutTypeError(`${what}: expected a function, got ${describe(fn)}`);
    const pointer = this.koffi.pointer(this.proto(c, what));
    const registered = this.koffi.register(this.callbackOf(c, fn), pointer);
    return new Callback(
      typeof registered === 'bigint' ? registered : this.koffi.address(registered),
      this.koffi,
      registered,
    );
  }

  // The JavaScript function that calls `native` with the signature `sig`.
  // Its own names start with '$', which no C name has, so that the C name
  // it is given shadows none of them.
  wrap(name, sig, native, plans, result) {
    const n = sig.params.length;
    const names = sig.params.map((_, i) => `$${i}`);
    const lines = [];
    const scope = {
      $native: native,
      $fail: (i, value) => this.refuse(name, sig, plans, i, value),
      $count: (k) => this.arity(name, sig, k),
    };
    plans.forEach((plan, i) => {
      const a = names[i];
      switch (plan.kind) {
        case 'number':
          lines.push(`if (typeof ${a} !== 'number' && typeof ${a} !== 'bigint') $fail(${i}, ${a});`);
          break;
        case 'bool':
          lines.push(`if (typeof ${a} !== 'boolean' && typeof ${a} !== 'number') $fail(${i}, ${a});`);
          break;
        case 'string':
          lines.push(
            `if (typeof ${a} !== 'string' && ${a} !== null && typeof ${a} !== 'bigint' && !ArrayBuffer.isView(${a})) $fail(${i}, ${a});`,
          );
          break;
        case 'record':
          lines.push(`if (${a} === null || typeof ${a} !== 'object') $fail(${i}, ${a});`);
          break;
        default:
          scope[`$c${i}`] = this.converter(plan, i, scope.$fail);
          lines.push(`${a} = $c${i}(${a});`);
      }
    });
    if (sig.variadic) {
      scope.$vary = (rest) => this.variadic(name, n, rest);
      lines.push('$rest = $vary($rest);');
    }
    const call = `$native(${names.join(', ')}${sig.variadic ? `${n ? ', ' : ''}...$rest` : ''})`;
    const arity = sig.variadic
      ? `if (arguments.length < ${n} || (arguments.length - ${n}) % 2 !== 0) $count(arguments.length);`
      : `if (arguments.length !== ${n}) $count(arguments.length);`;
    let body;
    if (result.kind === 'view') {
      scope.$view = this.layout.view;
      scope.$T = result.type;
      body = `const $r = ${call};\n  return $r === null ? null : $view($T, $r);`;
    } else {
      body = `return ${call};`;
    }
    const parameters = [...names, ...(sig.variadic ? ['...$rest'] : [])].join(', ');
    const own = /^[A-Za-z_]\w*$/.test(name) && !RESERVED.has(name) ? name : 'bound';
    const source = `return function ${own}(${parameters}) {\n  ${arity}\n  ${lines.join('\n  ')}\n  ${body}\n};`;
    const keys = Object.keys(scope);
    const made = new Function(...keys, source)(...keys.map((key) => scope[key]));
    if (own !== name) Object.defineProperty(made, 'name', { value: name });
    return made;
  }

  converter(plan, i, fail) {
    const { kind } = plan;
    if (kind === 'callback') {
      const cache = new WeakMap();
      return (value) => {
        if (typeof value === 'function') {
          let made = cache.get(value);
          if (made === undefined) {
            made = this.callbackOf(plan.c, value);
            cache.set(value, made);
          }
          return made;
        }
        if (value === null || typeof value === 'bigint') return value;
        if (value instanceof Callback && !value.closed) return value.address;
        return fail(i, value);
      };
    }
    if (kind === 'view') {
      const { type } = plan;
      // Views taken before, with their addresses (those of WebAssembly
      // memory, which may move as it grows, are looked at each time).
      const seen = new WeakMap();
      return (value) => {
        if (value === null || typeof value === 'bigint') return value;
        const known = seen.get(value);
        // (Unless its bytes were since transferred away.)
        if (known !== undefined && value[MEMORY][BUFFER].byteLength !== 0) return known;
        if (isView(value)) {
          const own = value[TYPE];
          if (sameRecord(own, type) || (own.kind === 'array' && sameRecord(own.element, type))) {
            const address = this.address(value) ?? fail(i, value);
            if (value[MEMORY][SOURCE] === null) seen.set(value, address);
            return address;
          }
          return fail(i, value);
        }
        if (ArrayBuffer.isView(value) || value instanceof ArrayBuffer) return value;
        return fail(i, value);
      };
    }
    const { element } = plan;
    const size = element === null ? 0 : element.size;
    const floating = element !== null && element.kind === 'float';
    return (value) => {
      if (value === null || typeof value === 'bigint') return value;
      if (ArrayBuffer.isView(value)) {
        // Bytes go anywhere; elements only to a pointer to their own kind and width.
        const unit = value.BYTES_PER_ELEMENT;
        if (size > 1 && unit !== undefined && unit !== 1) {
          const isFloat = value instanceof Float32Array || value instanceof Float64Array;
          if (unit !== size || isFloat !== floating) return fail(i, value);
        }
        return value;
      }
      if (value instanceof ArrayBuffer) return value;
      if (isView(value)) return this.address(value) ?? fail(i, value);
      return fail(i, value);
    };
  }

  // The extra arguments of a variadic call, (koffi type, value) pairs, each
  // value checked against its type as the declared parameters are.
  variadic(name, n, rest) {
    const { koffi } = this;
    for (let i = 0; i < rest.length; i += 2) {
      const at = `${name}: variadic argument ${n + i / 2 + 1}`;
      let info;
      try {
        info = koffi.type(rest[i]);
      } catch (error) {
        throw new LayoutTypeError(
          `${at}: expected a koffi type before its value, got ${describe(rest[i])}: ${error.message}`,
        );
      }
      const value = rest[i + 1];
      const { primitive } = info;
      if (/^(?:Int|UInt|Float|Bool)/.test(primitive)) {
        if (typeof value !== 'number' && typeof value !== 'bigint' && typeof value !== 'boolean') {
          throw new LayoutTypeError(`${at} (${info.name}) takes a number or a BigInt; got ${describe(value)}`);
        }
      } else if (/^(?:String|Pointer)/.test(primitive)) {
        if (isView(value) && this.address(value) !== undefined) {
          rest[i + 1] = this.address(value);
        } else if (
          value !== null &&
          typeof value !== 'bigint' &&
          !ArrayBuffer.isView(value) &&
          !(value instanceof ArrayBuffer) &&
          !(typeof value === 'string' && primitive.startsWith('String'))
        ) {
          const what = primitive.startsWith('String') ? 'a string, ' : '';
          throw new LayoutTypeError(
            `${at} (${info.name}) takes ${what}a Buffer, a typed array, a view, a BigInt address or null; got ${describe(value)}`,
          );
        }
      }
    }
    return rest;
  }

  label(sig, i) {
    const p = sig.params[i];
    return p.name === null ? `parameter ${i + 1}` : `parameter '${p.name}'`;
  }

  refuse(name, sig, plans, i, value) {
    const expected = {
      number: 'a number or a BigInt',
      bool: 'a boolean',
      string: 'a string, a Buffer, a BigInt address or null',
      record: 'an object with its fields',
      callback: 'a function, a callback from bind(...).callback, a BigInt address or null',
      view: `a view of ${plans[i].type?.name}, a Buffer or typed array, a BigInt address or null`,
      pointer:
        plans[i].element && plans[i].element.size > 1
          ? `a typed array of ${plans[i].element.name}, a Buffer, a view, a BigInt address or null`
          : 'a Buffer, a typed array, a view, a BigInt address or null',
    }[plans[i].kind];
    throw new LayoutTypeError(
      `${name}: ${this.label(sig, i)} (${sig.params[i].spelled ?? spell(sig.params[i].c)}) takes ${expected}; got ${describe(value)}`,
    );
  }

  arity(name, sig, k) {
    const n = sig.params.length;
    const plural = n === 1 ? '' : 's';
    const wanted = sig.variadic
      ? `${n} argument${plural}, then a koffi type and a value for each extra one`
      : `${n} argument${plural}`;
    throw new LayoutTypeError(`${name}: expected ${wanted}, got ${k}`);
  }

  // The bound function `name` of `library` (a koffi library).
  bind(library, libraryName, name, sig) {
    const plans = sig.params.map((p, i) => this.plan(p.c, `${name}: ${this.label(sig, i)}`));
    const result = this.plan(sig.returns, `${name}: its result`);
    let koffiResult = result.koffi;
    if (result.kind === 'callback') koffiResult = 'void *';
    const params = plans.map((plan) => plan.koffi);
    if (sig.variadic) params.push('...');
    let native;
    try {
      native = sig.convention
        ? library.func(sig.convention, name, koffiResult, params)
        : library.func(name, koffiResult, params);
    } catch (error) {
      if (/Cannot find function/.test(error.message)) {
        throw new LayoutReferenceError(`${name}: ${libraryName} has no symbol '${name}'`);
      }
      throw new LayoutTypeError(`${name}: koffi refused its signature: ${error.message}`);
    }
    return this.wrap(name, sig, native, plans, result);
  }
}

module.exports = { Caller, Callback };

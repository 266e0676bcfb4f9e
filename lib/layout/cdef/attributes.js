'use strict';
// GNU attributes, __declspec and __asm__ labels, read wherever a compiler
// takes them. Those that change a layout are kept: aligned, packed, mode
// and vector_size; every other one is read and ignored.

// The largest alignment gcc gives __attribute__((aligned)) without a value
// on x64 and arm64.
const BIGGEST_ALIGNMENT = 16;
const MODES = { QI: 1, HI: 2, SI: 4, DI: 8, TI: 16, word: 0, pointer: 0, byte: 1 };
const ATTRIBUTE_WORDS = new Set(['__attribute__', '__attribute', '__declspec', '__asm__', '__asm', 'asm']);

const methods = {
  // Whether an attribute, a __declspec or an __asm__ label starts here.
  atAttribute() {
    const token = this.peek();
    return token.kind === 'ident' && ATTRIBUTE_WORDS.has(token.text);
  },

  // Reads every attribute here into `into` ({ packed, align, mode,
  // vectorSize }), a new object when none is given.
  attributes(into = { packed: false, align: 0 }) {
    while (this.atAttribute()) {
      const word = this.next();
      if (word.text === '__declspec') {
        this.expect('(');
        this.declspec(into);
        continue;
      }
      if (word.text !== '__attribute__' && word.text !== '__attribute') {
        // An __asm__ label: __asm__ ("name").
        this.skipBalanced(this.expect('('));
        continue;
      }
      this.expect('(');
      this.expect('(');
      while (!this.is(')')) {
        if (this.is(',')) {
          this.next();
          continue;
        }
        this.attribute(into);
      }
      this.expect(')');
      this.expect(')');
    }
    return into;
  },

  attribute(into) {
    const token = this.peek();
    if (token.kind !== 'ident') throw this.expected('an attribute name');
    this.next();
    const name = token.text.replace(/^__(.*)__$/, '$1');
    if (name === 'packed') {
      into.packed = true;
    } else if (name === 'aligned') {
      if (this.is('(')) {
        this.next();
        into.align = Math.max(into.align, this.alignment(this.constantExpression()));
        this.expect(')');
      } else {
        into.align = Math.max(into.align, BIGGEST_ALIGNMENT);
      }
      into.aligned = true;
    } else if (name === 'mode') {
      this.expect('(');
      const mode = this.identifier('a machine mode');
      const key = mode.text.replace(/^__(.*)__$/, '$1');
      if (!(key in MODES)) throw this.error(mode, `found the machine mode '${mode.text}', which is not an integer mode`);
      into.mode = { bytes: MODES[key] || this.pointerBytes(), token: mode };
      this.expect(')');
    } else if (name === 'vector_size') {
      this.expect('(');
      into.vectorSize = { bytes: Number(this.constantExpression()), token };
      this.expect(')');
    } else if (this.is('(')) {
      this.skipBalanced(this.next());
    }
  },

  // __declspec(align(n)) is kept; the rest (dllimport, noreturn, ...) is not.
  declspec(into) {
    while (!this.is(')')) {
      const token = this.identifier('a __declspec name');
      if (token.text === 'align' && this.is('(')) {
        this.next();
        into.align = Math.max(into.align, this.alignment(this.constantExpression()));
        this.expect(')');
      } else if (this.is('(')) {
        this.skipBalanced(this.next());
      }
    }
    this.expect(')');
  },

  // Skips to the bracket that closes `open` (already read).
  skipBalanced(open) {
    const closing = { '(': ')', '[': ']', '{': '}' };
    const stack = [open];
    while (stack.length) {
      const token = this.next();
      const inner = stack[stack.length - 1];
      const wanted = closing[inner.text];
      if (token.kind === 'eof') throw this.expected(`'${wanted}' to close the '${inner.text}' of line ${inner.line}`, token);
      if (token.kind !== 'punct') continue;
      if (closing[token.text]) stack.push(token);
      else if (token.text === wanted) stack.pop();
      else if (token.text === ')' || token.text === ']' || token.text === '}') {
        throw this.error(token, `found '${token.text}' where '${wanted}' closes the '${inner.text}' of line ${inner.line}`);
      }
    }
  },
};

function installAttributes(Parser) {
  Object.assign(Parser.prototype, methods);
}

module.exports = { installAttributes, ATTRIBUTE_WORDS };

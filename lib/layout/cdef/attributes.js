'use strict';
// GNU attributes, __declspec and __asm__ labels, read wherever a compiler
// takes them. Those that change a layout are kept: aligned, packed, mode
// and vector_size; every other one is read and ignored.

// Each function reads the tokens of the parser it is given.
const { constantExpression } = require('./constant.js');

// The largest alignment gcc gives __attribute__((aligned)) without a value
// on x64 and arm64.
const BIGGEST_ALIGNMENT = 16;
const MODES = { __proto__: null, QI: 1, HI: 2, SI: 4, DI: 8, TI: 16, word: 0, pointer: 0, byte: 1 };
const CONVENTIONS = new Set(['cdecl', 'stdcall', 'fastcall', 'thiscall', 'vectorcall']);
const ATTRIBUTE_WORDS = new Set(['__attribute__', '__attribute', '__declspec', '__asm__', '__asm', 'asm']);

// Whether an attribute, a __declspec or an __asm__ label starts here.
function atAttribute(parser) {
  const token = parser.peek();
  return token.kind === 'ident' && ATTRIBUTE_WORDS.has(token.text);
}

// Reads every attribute here into `into` ({ packed, align, mode,
// vectorSize }), a new object when none is given.
function readAttributes(parser, into = { packed: false, align: 0 }) {
  while (atAttribute(parser)) {
    const word = parser.next();
    if (word.text === '__declspec') {
      parser.expect('(');
      declspec(parser, into);
      continue;
    }
    if (word.text !== '__attribute__' && word.text !== '__attribute') {
      // An __asm__ label: __asm__ ("name").
      parser.skipBalanced(parser.expect('('));
      continue;
    }
    parser.expect('(');
    parser.expect('(');
    while (!parser.is(')')) {
      if (parser.is(',')) {
        parser.next();
        continue;
      }
      attribute(parser, into);
    }
    parser.expect(')');
    parser.expect(')');
  }
  return into;
}

function attribute(parser, into) {
  const token = parser.peek();
  if (token.kind !== 'ident') throw parser.expected('an attribute name');
  parser.next();
  const name = token.text.replace(/^__(.*)__$/, '$1');
  if (name === 'packed') {
    into.packed = true;
  } else if (name === 'aligned') {
    let value = BIGGEST_ALIGNMENT;
    if (parser.is('(')) {
      parser.next();
      value = parser.alignment(constantExpression(parser));
      parser.expect(')');
    }
    // A field takes the largest; a type (a typedef, a struct) the last.
    into.align = Math.max(into.align, value);
    into.last = value;
    into.aligned = true;
  } else if (name === 'mode') {
    parser.expect('(');
    const mode = parser.identifier('a machine mode');
    const key = mode.text.replace(/^__(.*)__$/, '$1');
    if (!(key in MODES))
      throw parser.error(mode, `found the machine mode '${mode.text}', which is not an integer mode`);
    into.mode = { bytes: MODES[key] || parser.pointerBytes(), token: mode };
    parser.expect(')');
  } else if (name === 'vector_size') {
    parser.expect('(');
    into.vectorSize = { bytes: constantExpression(parser), token };
    parser.expect(')');
  } else if (CONVENTIONS.has(name)) {
    // A calling convention, which bind() gives koffi.
    into.convention = `__${name}`;
  } else if (parser.is('(')) {
    parser.skipBalanced(parser.next());
  }
}

// __declspec(align(n)) is kept; the rest (dllimport, noreturn, ...) is not.
function declspec(parser, into) {
  while (!parser.is(')')) {
    const token = parser.identifier('a __declspec name');
    if (token.text === 'align' && parser.is('(')) {
      parser.next();
      const value = parser.alignment(constantExpression(parser));
      into.align = Math.max(into.align, value);
      into.last = value;
      into.aligned = true;
      parser.expect(')');
    } else if (parser.is('(')) {
      parser.skipBalanced(parser.next());
    }
  }
  parser.expect(')');
}

module.exports = { atAttribute, readAttributes };

'use strict';
// The constants of a header: its enum constants and integer macros (as cdef
// has them), and the object-like macros cdef leaves out whose bodies are
// still constants: string literals, floating constants, casts to pointer
// types (an unsigned BigInt address) and macros naming one of these. Every
// other macro is skipped, with the reason.
const { conditionalExpression } = require('../cdef/constant.js');

const FLOATING =
  /^(?:[0-9]+\.[0-9]*|\.[0-9]+|[0-9]+(?=[eE]))(?:[eE][+-]?[0-9]+)?[fFlL]?$|^0[xX][0-9A-Fa-f.]+[pP][+-]?[0-9]+[fFlL]?$/;
const ESCAPES = {
  n: '\n',
  t: '\t',
  r: '\r',
  a: '\x07',
  b: '\b',
  f: '\f',
  v: '\v',
  e: '\x1b',
  '\\': '\\',
  "'": "'",
  '"': '"',
  '?': '?',
};

function decoded(body) {
  return body.replace(
    /\\(?:([0-7]{1,3})|x([0-9A-Fa-f]+)|u([0-9A-Fa-f]{4})|U([0-9A-Fa-f]{8})|([\s\S]))/g,
    (_all, o, x, u, U, c) => {
      if (o !== undefined) return String.fromCharCode(parseInt(o, 8));
      if (x !== undefined) return String.fromCodePoint(parseInt(x, 16));
      if (u !== undefined || U !== undefined) return String.fromCodePoint(parseInt(u || U, 16));
      return ESCAPES[c] ?? c;
    },
  );
}

// The tokens without the brackets that enclose all of them.
function unwrapped(body) {
  let tokens = body.length > 0 && body[body.length - 1].kind === 'eof' ? body.slice(0, -1) : body;
  while (tokens.length >= 2 && tokens[0].text === '(' && tokens[tokens.length - 1].text === ')') {
    let depth = 0;
    let closesFirst = false;
    for (let i = 0; i < tokens.length - 1; i++) {
      const { text, kind } = tokens[i];
      if (kind !== 'punct') continue;
      if (text === '(') depth++;
      else if (text === ')' && --depth === 0) {
        closesFirst = true;
        break;
      }
    }
    if (closesFirst) break;
    tokens = tokens.slice(1, -1);
  }
  return tokens;
}

const withoutPlace = (message) => message.replace(/^cdef: line \d+, column \d+(?: \([^)]*\))?: /, '');

function macroConstants(result, prototypes) {
  if (prototypes.constants !== undefined) return prototypes.constants;
  const { parser } = prototypes;
  const constants = Object.create(null);
  const skipped = [];
  for (const [name, value] of Object.entries(result)) {
    if (typeof value === 'number' || typeof value === 'bigint') constants[name] = value;
  }
  const pointerBits = BigInt(parser.pointerBytes() * 8);
  const eof = parser.text[parser.text.length - 1];
  const found = new Map(); // macro name -> { value } | { reason }

  function evaluate(name, macro) {
    const known = found.get(name);
    if (known !== undefined) return known;
    found.set(name, { reason: 'is defined through itself' });
    let outcome;
    try {
      outcome = evaluateBody(unwrapped(macro.body));
    } catch (error) {
      outcome = { reason: withoutPlace(error.message) };
    }
    found.set(name, outcome);
    return outcome;
  }

  function evaluateBody(tokens) {
    if (tokens.length === 0) return { reason: 'has no value' };
    if (tokens.every((token) => token.kind === 'string')) {
      return { value: tokens.map((token) => decoded(token.text.slice(token.text.indexOf('"') + 1, -1))).join('') };
    }
    if (tokens.length === 1 && tokens[0].kind === 'ident') {
      const other = tokens[0].text;
      if (Object.hasOwn(constants, other)) return { value: constants[other] };
      const macro = parser.macros.get(other);
      if (macro !== undefined) return evaluate(other, macro);
      return { reason: `names '${other}', which is no constant` };
    }
    const number = tokens.length <= 2 && tokens[tokens.length - 1];
    if (
      number &&
      number.kind === 'number' &&
      FLOATING.test(number.text) &&
      (tokens.length === 1 || tokens[0].text === '-')
    ) {
      const value = Number(number.text.replace(/[fFlL]$/, ''));
      return { value: tokens.length === 2 ? -value : value };
    }
    const { tokens: before, at } = parser;
    parser.tokens = [...tokens, eof];
    parser.at = 0;
    try {
      if (parser.is('(') && parser.startsTypeName(1)) {
        parser.next();
        const type = parser.typeName();
        parser.expect(')');
        if (type.kind === 'pointer' || type.kind === 'string') {
          const { value } = conditionalExpression(parser, true);
          if (parser.peek().kind !== 'eof') throw parser.expected('the end of the macro');
          return { value: BigInt.asUintN(Number(pointerBits), value) };
        }
        parser.at = 0;
      }
      conditionalExpression(parser, true);
      if (parser.peek().kind !== 'eof') throw parser.expected('the end of the macro');
      return { reason: 'is not a constant expression' };
    } finally {
      parser.tokens = before;
      parser.at = at;
    }
  }

  for (const [name, macro] of parser.macros) {
    if (Object.hasOwn(constants, name)) continue;
    if (Object.hasOwn(result, name) || parser.typedefs.has(name)) continue;
    const outcome = evaluate(name, macro);
    if (Object.hasOwn(outcome, 'value')) constants[name] = outcome.value;
    else skipped.push({ name, kind: 'macro', reason: `the macro ${outcome.reason}` });
  }
  for (const name of parser.functionMacros) {
    if (!Object.hasOwn(constants, name)) {
      skipped.push({
        name,
        kind: 'macro',
        reason: 'the macro takes arguments, so it is neither a constant nor callable',
      });
    }
  }
  prototypes.constants = { constants: Object.freeze(constants), skipped };
  return prototypes.constants;
}

module.exports = { macroConstants };

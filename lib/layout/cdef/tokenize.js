'use strict';
// The tokenizer of C declarations: identifiers, integer and character
// constants, punctuators and '#pragma pack' lines. Comments and white space
// are skipped; any other preprocessor line is refused.

const PUNCTUATORS = [
  '<<=', '>>=', '...', '<<', '>>', '<=', '>=', '==', '!=', '&&', '||',
  '{', '}', '(', ')', '[', ']', ';', ',', '*', '=', ':', '+', '-', '~', '!',
  '/', '%', '&', '|', '^', '?', '<', '>', '.',
];
const ESCAPES = { n: 10, t: 9, r: 13, '0': 0, a: 7, b: 8, f: 12, v: 11, '\\': 92, "'": 39, '"': 34, '?': 63 };

function fail(line, column, message) {
  return new SyntaxError(`cdef: line ${line}, column ${column}: ${message}`);
}

// How a message names a token.
function describe(token) {
  if (token.kind === 'eof') return 'the end of the text';
  if (token.kind === 'pragma') return `'#pragma pack'`;
  return `'${token.text}'`;
}

function tokenize(text) {
  const tokens = [];
  let at = 0;
  let line = 1;
  let lineStart = 0;
  let startOfLine = true;
  const column = (index) => index - lineStart + 1;

  while (at < text.length) {
    const ch = text[at];
    if (ch === '\n') {
      at++;
      line++;
      lineStart = at;
      startOfLine = true;
      continue;
    }
    if (ch === ' ' || ch === '\t' || ch === '\r' || ch === '\f' || ch === '\v') {
      at++;
      continue;
    }
    if (text.startsWith('//', at)) {
      while (at < text.length && text[at] !== '\n') at++;
      continue;
    }
    if (text.startsWith('/*', at)) {
      const end = text.indexOf('*/', at + 2);
      if (end < 0) throw fail(line, column(at), "found a comment that is never closed ('/*' without '*/')");
      for (let i = at; i < end; i++) {
        if (text[i] === '\n') {
          line++;
          lineStart = i + 1;
        }
      }
      at = end + 2;
      continue;
    }
    const start = at;
    const here = { line, column: column(at) };
    if (ch === '#') {
      if (!startOfLine) throw fail(here.line, here.column, "expected a declaration but found '#'");
      let end = text.indexOf('\n', at);
      if (end < 0) end = text.length;
      const directive = text.slice(at, end).replace(/\/\/.*$|\/\*.*?\*\//g, '').trim();
      tokens.push({ kind: 'pragma', ...pragma(directive, here), ...here });
      at = end;
      continue;
    }
    startOfLine = false;
    if (/[A-Za-z_]/.test(ch)) {
      while (at < text.length && /[A-Za-z0-9_]/.test(text[at])) at++;
      tokens.push({ kind: 'ident', text: text.slice(start, at), ...here });
      continue;
    }
    if (/[0-9]/.test(ch)) {
      while (at < text.length && /[A-Za-z0-9_.]/.test(text[at])) at++;
      const spelling = text.slice(start, at);
      tokens.push({ kind: 'number', text: spelling, value: integer(spelling, here), ...here });
      continue;
    }
    if (ch === "'") {
      const match = /^'(?:\\(x[0-9A-Fa-f]{1,2}|[0-7]{1,3}|[ntr0abfv\\'"?])|([^\\'\n]))'/.exec(text.slice(at, at + 8));
      if (!match) throw fail(here.line, here.column, 'found a character constant that is not one plain or escaped character');
      let value;
      if (match[2] !== undefined) value = match[2].codePointAt(0);
      else if (match[1][0] === 'x') value = parseInt(match[1].slice(1), 16);
      else if (/^[0-7]/.test(match[1])) value = parseInt(match[1], 8);
      else value = ESCAPES[match[1]];
      at += match[0].length;
      // A plain char constant has type int holding the char's value.
      if (value > 127 && match[2] === undefined) value -= 256;
      tokens.push({ kind: 'number', text: match[0], value: BigInt(value), ...here });
      continue;
    }
    const punctuator = PUNCTUATORS.find((p) => text.startsWith(p, at));
    if (!punctuator) throw fail(here.line, here.column, `found an unexpected character '${ch}'`);
    at += punctuator.length;
    tokens.push({ kind: 'punct', text: punctuator, ...here });
  }
  tokens.push({ kind: 'eof', text: '', line, column: column(at) });
  return tokens;
}

// An integer constant: decimal, octal, hexadecimal or binary, with u/l
// suffixes. Its value as a BigInt.
function integer(spelling, here) {
  const match = /^(0[xX][0-9A-Fa-f]+|0[bB][01]+|0[0-7]*|[1-9][0-9]*)([uU](?:ll|LL|l|L)?|(?:ll|LL|l|L)[uU]?)?$/.exec(spelling);
  if (!match) throw fail(here.line, here.column, `found a number that is not an integer constant '${spelling}'`);
  const digits = match[1];
  if (/^0[0-7]+$/.test(digits)) return BigInt(`0o${digits.slice(1)}`);
  return BigInt(digits);
}

// '#pragma pack(n)', '#pragma pack(push, n)', '#pragma pack(pop)' and
// '#pragma pack()'; every other preprocessor line is refused.
function pragma(directive, here) {
  const match = /^#\s*pragma\s+pack\s*\(\s*(?:(push|pop)\s*(?:,\s*([0-9]+)\s*)?|([0-9]+)\s*)?\)\s*$/.exec(directive);
  if (!match) {
    throw fail(here.line, here.column, `found a preprocessor line '${directive}'; only '#pragma pack' is taken`);
  }
  const [, action, pushed, set] = match;
  const value = pushed !== undefined ? Number(pushed) : set !== undefined ? Number(set) : undefined;
  if (value !== undefined && (value < 1 || value > 16 || (value & (value - 1)) !== 0)) {
    throw fail(here.line, here.column, `found '#pragma pack' with ${value}; it takes 1, 2, 4, 8 or 16`);
  }
  if (action === 'pop' && value !== undefined) {
    throw fail(here.line, here.column, `found '${directive}'; '#pragma pack(pop)' takes no value`);
  }
  return { text: directive, action: action || (value === undefined ? 'reset' : 'set'), value };
}

module.exports = { tokenize, fail, describe };

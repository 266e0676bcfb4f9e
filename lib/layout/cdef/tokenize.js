'use strict';
// The tokenizer of C declarations as written or as the preprocessor gives
// them: identifiers, numbers, character and string literals, punctuators,
// and the directives a preprocessor's output holds. Line markers ('# 1
// "file"') are kept apart, for errors to name the header's file and line;
// pragmas other than 'pack' are skipped; '#define NAME body' (from 'cc -E
// -dD') is kept apart with its body's tokens, as is '#undef'. Any other
// directive is refused.
const { LayoutSyntaxError } = require('../model/errors.js');

const PUNCTUATORS = [
  '<<=',
  '>>=',
  '...',
  '->',
  '++',
  '--',
  '<<',
  '>>',
  '<=',
  '>=',
  '==',
  '!=',
  '&&',
  '||',
  '+=',
  '-=',
  '*=',
  '/=',
  '%=',
  '&=',
  '|=',
  '^=',
  '##',
  '<:',
  ':>',
  '{',
  '}',
  '(',
  ')',
  '[',
  ']',
  ';',
  ',',
  '*',
  '=',
  ':',
  '+',
  '-',
  '~',
  '!',
  '/',
  '%',
  '&',
  '|',
  '^',
  '?',
  '<',
  '>',
  '.',
  '#',
];
// The punctuators by the code of their first character, longest first.
const BY_FIRST = [];
for (const p of PUNCTUATORS) {
  const code = p.charCodeAt(0);
  if (BY_FIRST[code] === undefined) BY_FIRST[code] = [];
  BY_FIRST[code].push(p);
}

// One shape for every token, so that the parser's reads of them stay
// monomorphic.
class Token {
  constructor(kind, text, line, column) {
    this.kind = kind;
    this.text = text;
    this.line = line;
    this.column = column;
    this.char = false;
  }
}

// The place in a header that line `line` of the text comes from, by the
// last line marker before it: { file, line }, or undefined. The markers
// are read only here, when an error is made.
function headerPlace(markers, line) {
  const { lines, offsets, text } = markers;
  let low = 0;
  let high = lines.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (lines[middle] < line) low = middle + 1;
    else high = middle;
  }
  if (low === 0) return undefined;
  const marker = readMarker(text, offsets[low - 1]);
  if (marker === undefined) return undefined;
  // A marker without a file name keeps the file of the one before.
  for (let i = low - 2; marker.file === undefined && i >= 0; i--) marker.file = readMarker(text, offsets[i])?.file;
  if (marker.file === undefined) return undefined;
  return { file: marker.file, line: marker.next + (line - lines[low - 1] - 1) };
}

// '# 87 "file" 2' or '#line 87 "file"' at `at`: { next, file }, `next`
// the line number it gives the line after it.
function readMarker(text, at) {
  let end = text.indexOf('\n', at);
  if (end < 0) end = text.length;
  const match = /^#\s*(?:line\s+)?([0-9]+)(?:\s+"((?:[^"\\]|\\.)*)")?/.exec(text.slice(at, end));
  if (!match) return undefined;
  return { next: Number(match[1]), file: match[2] === undefined ? undefined : match[2].replace(/\\(.)/g, '$1') };
}

// A SyntaxError at line and column of the text; with the line markers
// before it, it names the header's file and line too. Its `file`, `line`
// and `column` are the header's where the markers give them, else the
// text's.
function fail(line, column, message, markers) {
  const place = markers?.lines.length ? headerPlace(markers, line) : undefined;
  const at = place ? ` (${place.file}:${place.line}:${column})` : '';
  const error = new LayoutSyntaxError(`cdef: line ${line}, column ${column}${at}: ${message}`);
  if (place) error.file = place.file;
  error.line = place ? place.line : line;
  error.column = column;
  return error;
}

// How a message names a token.
function describe(token) {
  if (token.kind === 'eof') return 'the end of the text';
  if (token.kind === 'pragma') return `'#pragma pack'`;
  return `'${token.text.length > 40 ? `${token.text.slice(0, 40)}…` : token.text}'`;
}

// Short identifiers seen before, by a hash of their characters: the same
// string again costs no copy, and its own hash, which the parser's sets
// read, is already computed. Longer ones are not kept (a slice of them
// could hold a whole header alive).
const WORDS = new Map();
const WORD_LIMIT = 8192;
const WORD_LENGTH = 12;

function word(text, start, end, hash) {
  const length = end - start;
  if (length > WORD_LENGTH) return text.slice(start, end);
  const known = WORDS.get(hash);
  if (known !== undefined && known.length === length && text.startsWith(known, start)) return known;
  const fresh = text.slice(start, end);
  if (known === undefined && WORDS.size < WORD_LIMIT) WORDS.set(hash, fresh);
  return fresh;
}

const isIdentStart = (c) => (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || c === 95 || c === 36;
const isIdentPart = (c) => isIdentStart(c) || (c >= 48 && c <= 57);
const isDigit = (c) => c >= 48 && c <= 57;

// The tokens, and the #define and #undef lines apart from them, each with
// `at`, the index of the token it precedes; and the line markers: the
// lines of the text they are on and their offsets.
function tokenize(text) {
  const tokens = [];
  const macros = [];
  const functionMacros = []; // names of function-like macros, which are no constants
  const markers = { text, lines: [], offsets: [] };
  // The loop's position lives in locals; the helpers below, which the
  // loop calls for literals and directives only, share it through `st`.
  let out = tokens;
  let at = 0;
  let line = 1;
  let lineStart = 0;
  let startOfLine = true;
  let directive = null; // the #define whose body is being read
  const length = text.length;
  const st = { line, lineStart, startOfLine, directive, out };
  const refuse = (column, message) => fail(st.line, column, message, markers);

  while (at < length) {
    const c = text.charCodeAt(at);
    if (c === 10) {
      if (directive !== null) {
        directive.body.push(new Token('eof', '', line, at - lineStart + 1));
        directive = null;
        out = tokens;
      }
      at++;
      line++;
      lineStart = at;
      startOfLine = true;
      continue;
    }
    if (c === 32 || c === 9 || c === 13 || c === 12 || c === 11) {
      at++;
      continue;
    }
    if (
      c === 92 &&
      (text.charCodeAt(at + 1) === 10 || (text.charCodeAt(at + 1) === 13 && text.charCodeAt(at + 2) === 10))
    ) {
      // a line continued
      at += text.charCodeAt(at + 1) === 10 ? 2 : 3;
      line++;
      lineStart = at;
      continue;
    }
    const column = at - lineStart + 1;
    if (c === 47 && text.charCodeAt(at + 1) === 47) {
      while (at < length && text.charCodeAt(at) !== 10) at++;
      continue;
    }
    if (c === 47 && text.charCodeAt(at + 1) === 42) {
      const end = text.indexOf('*/', at + 2);
      if (end < 0) throw fail(line, column, "found a comment that is never closed ('/*' without '*/')", markers);
      for (let i = at; i < end; i++) {
        if (text.charCodeAt(i) === 10) {
          line++;
          lineStart = i + 1;
        }
      }
      at = end + 2;
      continue;
    }
    if (c === 35 && startOfLine && !directive) {
      st.line = line;
      st.lineStart = lineStart;
      st.startOfLine = startOfLine;
      st.directive = directive;
      st.out = out;
      at = readDirective(at, column);
      ({ line, lineStart, startOfLine, directive, out } = st);
      continue;
    }
    startOfLine = false;
    const start = at;
    if (isIdentStart(c)) {
      let hash = c;
      at++;
      for (;;) {
        const d = text.charCodeAt(at);
        if (!isIdentPart(d)) break;
        hash = (hash * 31 + d) & 0x3fffffff;
        at++;
      }
      const next = text.charCodeAt(at);
      if ((next === 39 || next === 34) && /^(?:L|u|U|u8)$/.test(text.slice(start, at))) {
        st.line = line;
        st.lineStart = lineStart;
        st.out = out;
        at = quoted(start, at, next, column);
        ({ line, lineStart } = st);
        continue;
      }
      out.push(new Token('ident', word(text, start, at, hash), line, column));
      continue;
    }
    if (isDigit(c) || (c === 46 && isDigit(text.charCodeAt(at + 1)))) {
      at++;
      for (;;) {
        const d = text.charCodeAt(at);
        if ((d === 43 || d === 45) && /[eEpP]/.test(text[at - 1])) at++;
        else if (isIdentPart(d) || d === 46) at++;
        else break;
      }
      out.push(new Token('number', text.slice(start, at), line, column));
      continue;
    }
    if (c === 39 || c === 34) {
      st.line = line;
      st.lineStart = lineStart;
      st.out = out;
      at = quoted(start, at, c, column);
      ({ line, lineStart } = st);
      continue;
    }
    const candidates = c < 128 ? BY_FIRST[c] : undefined;
    let punctuator;
    if (candidates !== undefined) {
      for (let i = 0; i < candidates.length; i++) {
        const candidate = candidates[i];
        if (
          candidate.length === 1 ||
          (text.charCodeAt(at + 1) === candidate.charCodeAt(1) &&
            (candidate.length === 2 || text.charCodeAt(at + 2) === candidate.charCodeAt(2)))
        ) {
          punctuator = candidate;
          break;
        }
      }
    }
    if (!punctuator) throw fail(line, column, `found an unexpected character '${text[at]}'`, markers);
    at += punctuator.length;
    out.push(new Token('punct', punctuator, line, column));
  }
  if (directive !== null) directive.body.push(new Token('eof', '', line, at - lineStart + 1));
  tokens.push(new Token('eof', '', line, at - lineStart + 1));
  return { tokens, macros, markers, functionMacros };

  // A character constant or a string literal from `start` (its prefix
  // included) with the quote at `quote`.
  function quoted(start, quoteAt, quote, column) {
    let i = quoteAt + 1;
    const startLine = st.line;
    let continued = false;
    while (i < length) {
      const d = text.charCodeAt(i);
      if (d === quote) break;
      if (d === 10) {
        i = length;
      } else if (d === 92) {
        // A backslash-newline inside continues the literal on the next line.
        const after = text.charCodeAt(i + 1) === 13 && text.charCodeAt(i + 2) === 10 ? i + 2 : i + 1;
        if (text.charCodeAt(after) === 10) {
          st.line++;
          st.lineStart = after + 1;
          continued = true;
          i = after + 1;
        } else {
          i += 2;
        }
      } else {
        i++;
      }
    }
    if (i >= length) {
      st.line = startLine;
      throw refuse(column, `found a ${quote === 39 ? 'character constant' : 'string'} that is never closed`);
    }
    let spelling = text.slice(start, i + 1);
    if (continued) spelling = spelling.replace(/\\\r?\n/g, '');
    const token = new Token(quote === 34 ? 'string' : 'number', spelling, startLine, column);
    token.char = quote === 39;
    st.out.push(token);
    return i + 1;
  }

  function readDirective(hash, column) {
    let end = text.indexOf('\n', hash);
    if (end < 0) end = length;
    const match = /^#\s*([A-Za-z_]\w*|[0-9]+)?/.exec(text.slice(hash, Math.min(end, hash + 64)));
    const name = match[1];
    const here = { line: st.line, column };
    if (name !== undefined && (/^[0-9]/.test(name) || name === 'line')) {
      markers.lines.push(st.line);
      markers.offsets.push(hash);
      return end;
    }
    if (name === undefined || name === 'ident' || name === 'sccs') return end; // an empty directive, an ident
    if (name === 'pragma') {
      const body = withoutComments(text.slice(hash, end)).trim();
      if (/^#\s*pragma\s+pack\b/.test(body)) tokens.push({ kind: 'pragma', ...pragma(body, here, markers), ...here });
      return end;
    }
    if (name === 'define' || name === 'undef') {
      let i = hash + match[0].length;
      while (text.charCodeAt(i) === 32 || text.charCodeAt(i) === 9) i++;
      const nameStart = i;
      while (i < length && isIdentPart(text.charCodeAt(i))) i++;
      const macro = text.slice(nameStart, i);
      if (!macro || !isIdentStart(macro.charCodeAt(0))) throw refuse(column, `found '#${name}' without a name`);
      if (name === 'undef') {
        macros.push({ kind: 'undef', name: macro, at: tokens.length, ...here });
        return end;
      }
      // A function-like macro is no constant.
      if (text.charCodeAt(i) === 40) {
        functionMacros.push(macro);
        return skipLogicalLine(hash);
      }
      const defined = { kind: 'define', name: macro, body: [], at: tokens.length, ...here };
      macros.push(defined);
      st.directive = defined;
      st.out = defined.body;
      st.startOfLine = false;
      return i;
    }
    const shown = text.slice(hash, end).trim();
    throw refuse(
      column,
      `found a preprocessor line '${shown.length > 60 ? `${shown.slice(0, 60)}…` : shown}'; ` +
        'run the preprocessor first (include() does), or remove it',
    );
  }

  function skipLogicalLine(from) {
    let i = from;
    for (;;) {
      const end = text.indexOf('\n', i);
      if (end < 0) return length;
      if (text.charCodeAt(end - 1) !== 92) return end;
      st.line++;
      st.lineStart = end + 1;
      i = end + 1;
    }
  }
}

// A directive's line without its comments, in one pass ('/*' unclosed on
// the line runs to its end).
function withoutComments(line) {
  let out = '';
  let from = 0;
  for (;;) {
    const block = line.indexOf('/*', from);
    const rest = line.indexOf('//', from);
    if (rest >= 0 && (block < 0 || rest < block)) return out + line.slice(from, rest);
    if (block < 0) return out + line.slice(from);
    out += line.slice(from, block);
    const close = line.indexOf('*/', block + 2);
    if (close < 0) return out;
    from = close + 2;
  }
}

// '#pragma pack(n)', '#pragma pack(push[, n])', '#pragma pack(pop)' and
// '#pragma pack()', where n may be a macro's name (clang -E leaves
// '#pragma pack(push, _CRT_PACKING)' unexpanded); the parser resolves it.
function pragma(directive, here, markers) {
  const refuse = (message) => fail(here.line, here.column, message, markers);
  const match = /^#\s*pragma\s+pack\s*\(\s*(?:(push|pop)\s*(?:,\s*(\w+)\s*)?|(\w+)\s*)?\)\s*$/.exec(directive);
  if (!match) {
    throw refuse(`found a pragma '${directive}'; only '#pragma pack' with numbers is taken`);
  }
  const [, action] = match;
  const named = match[2] || match[3];
  if (named !== undefined && !/^[0-9]/.test(named)) {
    if (action === 'pop') throw refuse(`found '${directive}'; '#pragma pack(pop)' takes no value`);
    return { text: directive, action: action || 'set', value: undefined, named };
  }
  const [, , pushed, set] = match;
  const value = pushed !== undefined ? Number(pushed) : set !== undefined ? Number(set) : undefined;
  if (value !== undefined && (value < 1 || value > 16 || (value & (value - 1)) !== 0)) {
    throw refuse(`found '#pragma pack' with ${value}; it takes 1, 2, 4, 8 or 16`);
  }
  if (action === 'pop' && value !== undefined) {
    throw refuse(`found '${directive}'; '#pragma pack(pop)' takes no value`);
  }
  return { text: directive, action: action || (value === undefined ? 'reset' : 'set'), value };
}

module.exports = { tokenize, fail, describe };

'use strict';
// C's integer constant expressions, exactly: every value carries its C
// integer type (int, unsigned int, long, ..., with the target's widths),
// literals take theirs from their suffix and base, and operators apply the
// integer promotions and the usual arithmetic conversions, wrapping
// unsigned results. Each function reads the tokens of the parser it is
// given; the widths of long and size_t are those of the parser's ABI (its
// `ranks`).

const { lookup } = require('../model/type.js');

// rank: 0 promotes to int, then int, long, long long. int and long long
// have the same width on every ABI, long has 32 or 64 bits.
const INT = { name: 'int', bits: 32, signed: true, rank: 1 };
const UINT = { name: 'unsigned int', bits: 32, signed: false, rank: 1 };
const LLONG = { name: 'long long', bits: 64, signed: true, rank: 3 };
const ULLONG = { name: 'unsigned long long', bits: 64, signed: false, rank: 3 };
// gcc's type of a decimal constant past every 64-bit type.
const INT128 = { name: '__int128', bits: 128, signed: true, rank: 4 };
// The types of u'' (char16_t) and u8'' (unsigned char), which promote to int.
const CHAR16 = { name: 'char16_t', bits: 16, signed: false, rank: 0 };
const UCHAR = { name: 'unsigned char', bits: 8, signed: false, rank: 0 };
const LONGS = new Map(
  [32, 64].map((bits) => [
    bits,
    {
      LONG: { name: 'long', bits, signed: true, rank: 2 },
      ULONG: { name: 'unsigned long', bits, signed: false, rank: 2 },
    },
  ]),
);
const UNSIGNED_OF = new Map([
  [INT, UINT],
  [LLONG, ULLONG],
  ...[...LONGS.values()].map(({ LONG, ULONG }) => [LONG, ULONG]),
]);

// The integer types of an ABI's constructors (types.js): { LONG, ULONG,
// SIZE_T, ranked, types }, made once per ABI.
const rankSets = new WeakMap();
function ranksOf(types) {
  let found = rankSets.get(types);
  if (found === undefined) {
    const { LONG, ULONG } = LONGS.get(types.primitive('long').size * 8);
    const SIZE_T = types.primitive('size_t').size * 8 === ULONG.bits ? ULONG : ULLONG;
    found = { LONG, ULONG, SIZE_T, ranked: [INT, UINT, LONG, ULONG, LLONG, ULLONG], types, literals: new Map() };
    rankSets.set(types, found);
  }
  return found;
}

// The code units of a string literal's body (escapes decoded; a narrow
// string is UTF-8).
function stringUnits(body, unit) {
  let units = 0;
  for (let i = 0; i < body.length; ) {
    if (body[i] !== '\\') {
      const code = body.codePointAt(i);
      i += code > 0xffff ? 2 : 1;
      units += unit === 1 ? Buffer.byteLength(String.fromCodePoint(code)) : unit === 2 && code > 0xffff ? 2 : 1;
      continue;
    }
    const sequence = /^\\(?:[0-7]{1,3}|x[0-9A-Fa-f]+|u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}|[\s\S])/.exec(body.slice(i))[0];
    i += sequence.length;
    const code = /^\\[uU]/.test(sequence) ? parseInt(sequence.slice(2), 16) : 0;
    units += unit === 1 && code ? Buffer.byteLength(String.fromCodePoint(code)) : unit === 2 && code > 0xffff ? 2 : 1;
  }
  return units;
}

const wrap = (value, type) => (type.signed ? BigInt.asIntN(type.bits, value) : BigInt.asUintN(type.bits, value));
const fits = (value, type) => wrap(value, type) === value;
const make = (value, type) => ({ value: wrap(value, type), type });

function promote(type) {
  return type.rank < 1 ? INT : type;
}

// The usual arithmetic conversions.
function common(a, b) {
  const x = promote(a);
  const y = promote(b);
  if (x === y) return x;
  if (x.signed === y.signed) return x.rank >= y.rank ? x : y;
  const [u, s] = x.signed ? [y, x] : [x, y];
  if (u.rank >= s.rank) return u;
  if (s.bits > u.bits) return s;
  return UNSIGNED_OF.get(s);
}

// The integer type of a layer type (a cast's target, a typedef, an enum),
// by the integer types `ranks` of its ABI.
function integerTypeOf(type, ranks) {
  if (type.kind === 'enum') return integerTypeOf(type.base, ranks);
  if (type.kind === 'bool') return { name: '_Bool', bits: 1, signed: false, rank: 0, bool: true };
  if (type.kind !== 'int') return null;
  const bits = type.size * 8;
  if (bits < INT.bits) return { name: type.name, bits, signed: type.signed, rank: 0 };
  const { ranked } = ranks;
  const exact = ranked.find((t) => ranks.types.primitive(t.name) === type);
  if (exact) return exact;
  // Fixed-width names: the first standard type of their width and sign.
  return ranked.find((t) => t.bits === bits && t.signed === type.signed) || null;
}

const LITERAL = /^(0[xX][0-9A-Fa-f]+|0[bB][01]+|0[0-7]*|[1-9][0-9]*)([uU](?:ll|LL|l|L)?|(?:ll|LL|l|L)[uU]?)?$/;
const ESCAPES = {
  __proto__: null,
  n: 10,
  t: 9,
  r: 13,
  a: 7,
  b: 8,
  f: 12,
  v: 11,
  e: 27,
  '\\': 92,
  "'": 39,
  '"': 34,
  '?': 63,
};

// An integer or character constant with its C type.
function literal(token, parser) {
  const { literals } = parser.ranks;
  const known = literals.get(token.text);
  if (known !== undefined) return known;
  const found = parseLiteral(token, parser);
  if (literals.size < 4096) literals.set(token.text, found);
  return found;
}

function parseLiteral(token, parser) {
  if (token.char) return character(token, parser);
  const match = LITERAL.exec(token.text);
  if (!match) {
    const what = /^[0-9]*\.|^[0-9]+[eE]|^0[xX].*[pP]/.test(token.text) ? 'the floating constant' : 'the number';
    throw parser.error(token, `found ${what} '${token.text}', where an integer constant is needed`);
  }
  const digits = match[1];
  const value = /^0[0-7]+$/.test(digits) ? BigInt(`0o${digits.slice(1)}`) : BigInt(digits);
  const suffix = (match[2] || '').toLowerCase();
  const decimal = !/^0/.test(digits) || digits === '0';
  const unsigned = suffix.includes('u');
  const longs = (suffix.match(/l/g) || []).length;
  const { LONG, ULONG } = parser.ranks;
  let candidates;
  if (unsigned) candidates = [UINT, ULONG, ULLONG].slice(longs);
  else if (decimal) candidates = [INT, LONG, LLONG].slice(longs);
  else candidates = [INT, UINT, LONG, ULONG, LLONG, ULLONG].slice(longs * 2);
  const type = candidates.find((t) => fits(value, t));
  if (!type) {
    if (decimal && !unsigned && value < 2n ** 127n) return { value, type: INT128 };
    throw parser.error(token, `found the integer constant '${token.text}', which no integer type holds`);
  }
  return { value, type };
}

function character(token, parser) {
  const match = /^(L|u|U|u8)?'(?:\\(x[0-9A-Fa-f]+|[0-7]{1,3}|.)|([^\\']))'$/su.exec(token.text);
  if (!match) throw parser.error(token, `found the character constant ${token.text}, which is not one character`);
  let value;
  if (match[3] !== undefined) value = match[3].codePointAt(0);
  else if (match[2] === 'x')
    throw parser.error(token, `found the character constant ${token.text}, whose '\\x' has no hex digits`);
  else if (match[2][0] === 'x') value = parseInt(match[2].slice(1), 16);
  else if (/^[0-7]/.test(match[2])) value = parseInt(match[2], 8);
  else if (match[2] in ESCAPES) value = ESCAPES[match[2]];
  else throw parser.error(token, `found the unknown escape '\\${match[2]}'`);
  if (match[1]) {
    // Its value cut to its type, as gcc cuts an escape out of range.
    const prefix = match[1];
    const type =
      prefix === 'L'
        ? integerTypeOf(parser.types.primitive('wchar_t'), parser.ranks)
        : prefix === 'U'
          ? UINT
          : prefix === 'u'
            ? CHAR16
            : UCHAR;
    return { value: wrap(BigInt(value), type), type };
  }
  // A plain character constant is an int holding a char's value.
  if (value > 255) throw parser.error(token, `found the character constant ${token.text}, which a char does not hold`);
  const char = parser.types.primitive('char');
  return { value: BigInt(char.signed && value > 127 ? value - 256 : value), type: INT };
}

const ENDS = new Set([']', ';', ',', ')', '}']);
// The binary operators by precedence level, loosest first.
const LEVEL = new Map(
  [
    ['||'],
    ['&&'],
    ['|'],
    ['^'],
    ['&'],
    ['==', '!='],
    ['<', '>', '<=', '>='],
    ['<<', '>>'],
    ['+', '-'],
    ['*', '/', '%'],
  ].flatMap((ops, level) => ops.map((op) => [op, level])),
);

// The value of a constant expression as a BigInt.
function constantExpression(parser) {
  // The common case, a lone number ('[16]', ': 3'), takes no detour.
  const token = parser.peek();
  const after = parser.peek(1);
  if (token.kind === 'number' && after.kind === 'punct' && ENDS.has(after.text))
    return literal(parser.next(), parser).value;
  return conditionalExpression(parser, true).value;
}

// { value, type } of the conditional expression here; `live` is false in
// a branch C does not evaluate (where division by zero is no error).
function conditionalExpression(parser, live) {
  parser.enter();
  const condition = binaryExpression(parser, 0, live);
  if (!parser.is('?')) {
    parser.leave();
    return condition;
  }
  parser.next();
  const taken = condition.value !== 0n;
  const yes = conditionalExpression(parser, live && taken);
  parser.expect(':');
  const no = conditionalExpression(parser, live && !taken);
  const type = common(yes.type, no.type);
  parser.leave();
  return make(taken ? yes.value : no.value, type);
}

// The operators of level `level` and tighter, by precedence climbing: one
// call per operand rather than one per level.
function binaryExpression(parser, level, live) {
  let left = castExpression(parser, live);
  for (;;) {
    const token = parser.peek();
    if (token.kind !== 'punct') return left;
    const at = LEVEL.get(token.text);
    if (at === undefined || at < level) return left;
    const operator = parser.next();
    const text = operator.text;
    if (text === '&&' || text === '||') {
      const decided = text === '&&' ? left.value === 0n : left.value !== 0n;
      const right = binaryExpression(parser, at + 1, live && !decided);
      const result = decided ? text === '||' : right.value !== 0n;
      left = { value: result ? 1n : 0n, type: INT };
    } else {
      const right = binaryExpression(parser, at + 1, live);
      left = arithmetic(parser, operator, left, right, live);
    }
  }
}

function arithmetic(parser, operator, a, b, live) {
  const text = operator.text;
  if (text === '<<' || text === '>>') {
    const type = promote(a.type);
    const count = b.value;
    if (live && (count < 0n || count >= BigInt(type.bits))) {
      throw parser.error(operator, `found a shift by ${count} of a ${type.bits}-bit ${type.name}`);
    }
    if (!live) return { value: 0n, type };
    return make(text === '<<' ? a.value << count : wrap(a.value, type) >> count, type);
  }
  const type = common(a.type, b.type);
  const x = wrap(a.value, type);
  const y = wrap(b.value, type);
  const truth = (yes) => ({ value: yes ? 1n : 0n, type: INT });
  switch (text) {
    case '|':
      return make(x | y, type);
    case '^':
      return make(x ^ y, type);
    case '&':
      return make(x & y, type);
    case '==':
      return truth(x === y);
    case '!=':
      return truth(x !== y);
    case '<':
      return truth(x < y);
    case '>':
      return truth(x > y);
    case '<=':
      return truth(x <= y);
    case '>=':
      return truth(x >= y);
    case '+':
      return make(x + y, type);
    case '-':
      return make(x - y, type);
    case '*':
      return make(x * y, type);
    default:
      if (y === 0n) {
        if (!live) return { value: 0n, type };
        throw parser.error(operator, `found a division by zero '${text}'`);
      }
      return make(text === '/' ? x / y : x % y, type);
  }
}

// A cast, or a unary expression.
function castExpression(parser, live) {
  if (parser.is('(') && parser.startsTypeName(1)) {
    const open = parser.next();
    parser.enter(open);
    const target = parser.typeName();
    parser.expect(')');
    if (parser.is('{')) throw parser.error(parser.peek(), 'found a compound literal, which is no integer constant');
    const type = target.kind === undefined ? null : integerTypeOf(target, parser.ranks);
    if (!type) throw parser.error(open, `found a cast to '${target.name}', which is not an integer type`);
    const operand = castExpression(parser, live);
    parser.leave();
    if (type.bool) return { value: operand.value !== 0n ? 1n : 0n, type };
    return make(operand.value, type);
  }
  return unaryExpression(parser, live);
}

function unaryExpression(parser, live) {
  const token = parser.peek();
  if (
    token.kind === 'punct' &&
    (token.text === '-' || token.text === '+' || token.text === '~' || token.text === '!')
  ) {
    parser.enter(parser.next());
    const operand = castExpression(parser, live);
    parser.leave();
    if (token.text === '!') return { value: operand.value === 0n ? 1n : 0n, type: INT };
    const type = promote(operand.type);
    if (token.text === '-') return make(-operand.value, type);
    if (token.text === '~') return make(~operand.value, type);
    return make(operand.value, type);
  }
  if (token.kind === 'number') return literal(parser.next(), parser);
  if (token.kind === 'punct' && token.text === '(') {
    parser.next();
    const value = conditionalExpression(parser, live);
    parser.expect(')');
    return value;
  }
  if (token.kind !== 'ident') throw parser.expected('an integer constant');
  switch (token.text) {
    case '__extension__':
      parser.next();
      return castExpression(parser, live);
    case 'sizeof':
    case '_Alignof':
    case 'alignof':
    case '__alignof__':
    case '__alignof':
      return sizeExpression(parser, live);
    case '__builtin_offsetof':
    case 'offsetof':
      return offsetExpression(parser);
    default: {
      const found = parser.constantNamed(token.text);
      if (!found) throw parser.error(token, `found '${token.text}', which is not an integer constant`);
      parser.next();
      return found;
    }
  }
}

function sizeExpression(parser, live) {
  const token = parser.next();
  parser.enter(token);
  const found = sizeOf(parser, token, live);
  parser.leave();
  return found;
}

function sizeOf(parser, token, live) {
  const isSize = token.text === 'sizeof';
  let type;
  let open = 0;
  while (parser.is('(', open)) open++;
  if (parser.is('(') && parser.startsTypeName(1)) {
    parser.next();
    type = parser.typeName();
    parser.expect(')');
  } else if (parser.peek(open).kind === 'string') {
    // sizeof of a string literal: its array, with the terminating unit.
    for (let i = 0; i < open; i++) parser.next();
    let units = 1;
    let unit = 1;
    while (parser.peek().kind === 'string') {
      const { text } = parser.next();
      const prefix = text.slice(0, text.indexOf('"'));
      if (prefix)
        unit = prefix === 'u8' ? 1 : prefix === 'U' ? 4 : prefix === 'u' ? 2 : parser.types.primitive('wchar_t').size;
      units += stringUnits(text.slice(prefix.length + 1, -1), unit);
    }
    for (let i = 0; i < open; i++) parser.expect(')');
    return { value: BigInt(isSize ? units * unit : unit), type: parser.ranks.SIZE_T };
  } else {
    // sizeof of an expression: the size of its integer type.
    const operand = unaryExpression(parser, live);
    return { value: BigInt(Math.ceil(operand.type.bits / 8)), type: parser.ranks.SIZE_T };
  }
  type = parser.complete(type, token, `'${token.text}'`);
  return { value: BigInt(isSize ? type.size : type.align), type: parser.ranks.SIZE_T };
}

// __builtin_offsetof(type, member designator): fields, nested fields and
// array elements.
function offsetExpression(parser) {
  const token = parser.next();
  parser.expect('(');
  let type = parser.complete(parser.typeName(), token, `'${token.text}'`);
  parser.expect(',');
  let offset = 0;
  let first = true;
  for (;;) {
    if (parser.is('[')) {
      const open = parser.next();
      if (type.kind !== 'array') throw parser.error(open, `found '[' after a field of type '${type.name}'`);
      const index = constantExpression(parser);
      parser.expect(']');
      type = type.element;
      offset += Number(index) * type.size;
    } else if (first || parser.is('.')) {
      if (!first) parser.next();
      const name = parser.identifier('a field name');
      const found = lookup(type, name.text);
      if (!found) throw parser.error(name, `found '${name.text}', which is no field of '${type.name}'`);
      if (found.field.bitWidth !== undefined) throw parser.error(name, `found the bitfield '${name.text}' in offsetof`);
      offset += found.offset;
      type = found.field.type;
    } else {
      break;
    }
    first = false;
  }
  parser.expect(')');
  return { value: BigInt(offset), type: parser.ranks.SIZE_T };
}

// Whether `value` fits the type `type` promotes to.
const fitsPromoted = (value, type) => fits(value, promote(type));

module.exports = { constantExpression, conditionalExpression, integerTypeOf, ranksOf, fitsPromoted, INT };

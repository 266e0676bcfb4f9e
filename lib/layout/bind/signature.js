'use strict';
// The signatures of declared functions, read from the parser's tokens when
// first needed. A signature is { returns, params: [{ name, c }], variadic,
// convention }, where each C type `c` is one of
//   { kind: 'value', type, qualified }   a laid-out type (const when qualified)
//   { kind: 'pointer', to: c }
//   { kind: 'function', returns, params, variadic, convention }
// Arrays and functions among the parameters are their pointers, as in C.
const { readAttributes, atAttribute } = require('../cdef/attributes.js');

function valueType(parser, type, qualified) {
  const resolved = type?.reference ? parser.resolve(type.reference) : type;
  if (resolved.kind === 'pointer' || resolved.kind === 'string') {
    // A typedef of a pointer ('typedef struct s *s_p'), spelled out.
    const target = resolved.target;
    return { kind: 'pointer', to: valueType(parser, target, false) };
  }
  return { kind: 'value', type: resolved, qualified };
}

function baseOf(parser, specifiers) {
  const { named } = specifiers;
  if (named !== undefined) {
    const typedef = parser.prototypes.typedefs.get(named);
    if (typedef !== undefined) return typedefOf(parser, named, typedef);
  }
  return valueType(parser, specifiers.type, specifiers.qualified);
}

function typedefOf(parser, name, typedef) {
  if (typedef.c === undefined) {
    typedef.c = null; // while it is read
    typedef.c = describe(parser, typedef.declarator, baseOf(parser, typedef.specifiers), typedef.specifiers.convention);
  }
  if (typedef.c === null) throw parser.error(typedef.token, `found the typedef '${name}' in its own definition`);
  return typedef.c;
}

function conventionOf(declarator, outer) {
  return declarator.convention || outer;
}

function describe(parser, declarator, base, convention) {
  let c = base;
  for (let i = 0; i < declarator.stars; i++) c = { kind: 'pointer', to: c };
  for (let i = declarator.suffixes.length - 1; i >= 0; i--) {
    const suffix = declarator.suffixes[i];
    if (suffix.function) {
      const inner = declarator.inner ? conventionOf(declarator.inner, undefined) : undefined;
      c = { kind: 'function', returns: c, ...parameters(parser, suffix.open), convention: inner || convention };
    } else {
      c = { kind: 'array', of: c, length: suffix.length };
    }
  }
  return declarator.inner ? describe(parser, declarator.inner, c, convention) : c;
}

function decayed(c) {
  if (c.kind === 'array') return { kind: 'pointer', to: c.of };
  if (c.kind === 'function') return { kind: 'pointer', to: c };
  if (c.kind === 'value' && c.type.kind === 'array') {
    return { kind: 'pointer', to: { kind: 'value', type: c.type.element, qualified: c.qualified } };
  }
  return c;
}

// The parameters of the list whose '(' is the token at `open`.
function parameters(parser, open) {
  const { tokens, at } = parser;
  parser.tokens = parser.text;
  parser.at = open + 1;
  const params = [];
  let variadic = false;
  try {
    if (parser.is('void') && parser.is(')', 1)) parser.next();
    while (!parser.is(')')) {
      if (parser.is('...')) {
        parser.next();
        variadic = true;
        break;
      }
      const specifiers = parser.specifiers('type');
      const declarator = parser.declarator('optional');
      if (atAttribute(parser)) readAttributes(parser);
      const c = decayed(describe(parser, declarator, baseOf(parser, specifiers), specifiers.convention));
      const param = { name: declarator.name === undefined ? null : declarator.name, c };
      // A parameter of a typedef's type (or pointers to it) is spelled by its name.
      if (specifiers.named !== undefined && declarator.suffixes.length === 0 && !declarator.inner) {
        const stars = declarator.stars === 0 ? '' : ` ${'*'.repeat(declarator.stars)}`;
        param.spelled = `${specifiers.qualified ? 'const ' : ''}${specifiers.named}${stars}`;
      }
      params.push(param);
      if (!parser.is(',')) break;
      parser.next();
    }
    parser.expect(')');
  } finally {
    parser.tokens = tokens;
    parser.at = at;
  }
  return { params, variadic };
}

// The signature of the declared function `entry` (from the parser's
// prototypes), or of a function-pointer typedef.
function signatureOf(parser, entry) {
  if (entry.signature === undefined) {
    const c = describe(parser, entry.declarator, baseOf(parser, entry.specifiers), entry.specifiers.convention);
    entry.signature = c.kind === 'pointer' && c.to.kind === 'function' ? c.to : c;
  }
  return entry.signature;
}

// The spelling of a C type, for messages and declarations.
function spell(c) {
  switch (c.kind) {
    case 'value':
      return `${c.qualified ? 'const ' : ''}${c.type.name}`;
    case 'pointer':
      return c.to.kind === 'function' ? `${spell(c.to.returns)} (*)(…)` : `${spell(c.to)} *`;
    case 'function':
      return `${spell(c.returns)} (…)`;
    default:
      return `${spell(c.of)}[${c.length}]`;
  }
}

module.exports = { signatureOf, typedefOf, spell };

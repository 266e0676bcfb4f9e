'use strict';
// The parser of C declarations: struct, union, enum and typedef
// declarations, with '#pragma pack' and the layout attributes. It builds
// the types with the layer's constructors and returns them by declared
// name ('struct tm', 'union u', 'enum e', a typedef's name).
const { tokenize, fail, describe } = require('./tokenize.js');
const { primitive, fromSpecifiers, SPECIFIER } = require('../primitives.js');
const types = require('../types.js');
const { Type } = require('../type.js');

const QUALIFIERS = new Set(['const', 'volatile', 'restrict', '__restrict', '__restrict__',
  '__const', '__volatile__', '__extension__', '__signed__']);
const REFUSED = new Set(['extern', 'static', 'auto', 'register', 'inline', '_Thread_local',
  '__inline', '__inline__', '_Noreturn']);
const FUNCTION = Symbol('function type');
// The largest alignment gcc gives __attribute__((aligned)) without a value
// on x64 and arm64.
const BIGGEST_ALIGNMENT = 16;

class Parser {
  constructor(text, options) {
    this.tokens = tokenize(text);
    this.at = 0;
    this.options = options;
    this.tags = new Map(); // 'struct node' -> type, or null while incomplete
    this.typedefs = new Map();
    this.constants = new Map(); // enum constants -> BigInt
    this.pack = undefined;
    this.packStack = [];
    this.result = {};
  }

  peek(offset = 0) {
    return this.tokens[Math.min(this.at + offset, this.tokens.length - 1)];
  }

  next() {
    const token = this.peek();
    if (token.kind !== 'eof') this.at++;
    return token;
  }

  is(text, offset = 0) {
    const token = this.peek(offset);
    return (token.kind === 'punct' || token.kind === 'ident') && token.text === text;
  }

  error(token, message) {
    return fail(token.line, token.column, message);
  }

  expected(what, token = this.peek()) {
    return this.error(token, `expected ${what} but found ${describe(token)}`);
  }

  expect(text) {
    if (!this.is(text)) throw this.expected(`'${text}'`);
    return this.next();
  }

  identifier(what = 'a name') {
    const token = this.peek();
    if (token.kind !== 'ident' || this.isKeyword(token.text)) throw this.expected(what);
    return this.next();
  }

  isKeyword(word) {
    return SPECIFIER.test(word) || QUALIFIERS.has(word) || REFUSED.has(word) ||
      ['struct', 'union', 'enum', 'typedef', 'void', '__attribute__', 'sizeof', '_Alignof',
        '_Alignas', 'alignas', '__alignof__'].includes(word);
  }

  declare(name, type) {
    Object.defineProperty(this.result, name, { value: type, enumerable: true, configurable: true, writable: true });
  }

  parse() {
    while (this.peek().kind !== 'eof') {
      if (this.peek().kind === 'pragma') this.pragma(this.next());
      else this.declaration();
    }
    // Tags declared but never defined: opaque, reachable through pointers.
    for (const [tag, type] of this.tags) {
      if (type === null) this.declare(tag, this.opaque(tag));
    }
    for (const [name, value] of Object.entries(this.result)) {
      if (typeof value === 'function') this.declare(name, value());
    }
    return this.result;
  }

  pragma(token) {
    if (token.action === 'push') {
      this.packStack.push(this.pack);
      if (token.value !== undefined) this.pack = token.value;
    } else if (token.action === 'pop') {
      if (this.packStack.length === 0) throw this.error(token, "found '#pragma pack(pop)' without a push");
      this.pack = this.packStack.pop();
    } else {
      this.pack = token.value;
    }
  }

  declaration() {
    const isTypedef = this.is('typedef');
    if (isTypedef) this.next();
    const specifiers = this.specifiers(isTypedef ? 'typedef' : 'declaration');
    if (this.is(';')) {
      this.next();
      if (!specifiers.tagged) throw this.expected('a struct, union, enum or typedef declaration', this.tokens[this.at - 1]);
      return;
    }
    if (!isTypedef) throw this.expected("';'");
    for (;;) {
      const declarator = this.declarator(false);
      const attributes = this.attributes();
      let type = declarator.apply(specifiers.type);
      if (type === FUNCTION) throw this.error(declarator.token, `found a function type '${declarator.name}'; only pointers to functions are taken`);
      if (attributes.align) type = alignedCopy(type, attributes.align, declarator.name);
      this.typedefs.set(declarator.name, type);
      // A typedef of a tag not yet defined is resolved once the text is read.
      const key = type.reference;
      this.declare(declarator.name, key ? () => this.resolve(key) : type);
      if (!this.is(',')) break;
      this.next();
    }
    this.expect(';');
  }

  // Declaration specifiers: qualifiers, attributes, _Alignas and one type
  // specifier. { type, tagged, align }: tagged when a struct, union or enum
  // was declared or defined by it.
  specifiers(context) {
    const words = [];
    let type;
    let tagged = false;
    let defined = false;
    let align = 0;
    let first;
    for (;;) {
      const token = this.peek();
      if (token.kind !== 'ident') break;
      const word = token.text;
      if (QUALIFIERS.has(word)) {
        this.next();
      } else if (word === '__attribute__') {
        const attributes = this.attributes();
        align = Math.max(align, attributes.align || 0);
      } else if (word === '_Alignas' || word === 'alignas') {
        this.next();
        this.expect('(');
        align = Math.max(align, this.alignment(this.constantExpression()));
        this.expect(')');
      } else if (REFUSED.has(word)) {
        throw this.error(token, `found '${word}'; only struct, union, enum and typedef declarations are taken`);
      } else if (type === undefined && words.length === 0 && (word === 'struct' || word === 'union')) {
        first = token;
        const result = this.structSpecifier();
        ({ type, tagged, defined } = result);
      } else if (type === undefined && words.length === 0 && word === 'enum') {
        first = token;
        const result = this.enumSpecifier();
        type = result.type;
        tagged = result.tagged;
      } else if (SPECIFIER.test(word) && type === undefined) {
        if (!first) first = token;
        words.push(word);
        this.next();
      } else if (type === undefined && words.length === 0) {
        first = token;
        this.next();
        type = this.typedefs.get(word) || primitive(word);
        if (!type) throw this.error(token, `found an unknown type name '${word}'`);
      } else {
        break;
      }
    }
    if (words.length) {
      if (words[words.length - 1] === 'long' && this.is('double')) {
        throw this.error(this.peek(), "found 'long double', which has no layout here");
      }
      type = fromSpecifiers(words);
      if (!type) throw this.error(first, `found an invalid combination of type words '${words.join(' ')}'`);
    }
    if (type === undefined) throw this.expected(context === 'member' ? 'a type for a field' : 'a type');
    return { type, tagged, defined, align };
  }

  attributes() {
    const result = { packed: false, align: 0 };
    while (this.is('__attribute__')) {
      this.next();
      this.expect('(');
      this.expect('(');
      while (!this.is(')')) {
        const token = this.identifier('an attribute name');
        const name = token.text.replace(/^__(.*)__$/, '$1');
        if (name === 'packed') {
          result.packed = true;
        } else if (name === 'aligned') {
          if (this.is('(')) {
            this.next();
            result.align = Math.max(result.align, this.alignment(this.constantExpression()));
            this.expect(')');
          } else {
            result.align = Math.max(result.align, BIGGEST_ALIGNMENT);
          }
        } else {
          throw this.error(token, `found the attribute '${token.text}'; only 'aligned' and 'packed' are taken`);
        }
        if (!this.is(',')) break;
        this.next();
      }
      this.expect(')');
      this.expect(')');
    }
    return result;
  }

  alignment(value) {
    const token = this.tokens[this.at - 1];
    const n = Number(value);
    if (n < 1 || n > 2 ** 28 || (n & (n - 1)) !== 0) {
      throw this.error(token, `found the alignment ${value}, which is not a power of two`);
    }
    return n;
  }

  // Structs, unions and enums share one name space of tags.
  checkTagKind(keyword, tag, token) {
    for (const other of ['struct', 'union', 'enum']) {
      if (other !== keyword && this.tags.has(`${other} ${tag}`)) {
        throw this.error(token, `found '${keyword} ${tag}', but '${tag}' is the tag of ${other === 'enum' ? 'an' : 'a'} ${other}`);
      }
    }
  }

  tagType(tag, keyword) {
    const key = `${keyword} ${tag}`;
    if (!this.tags.has(key)) this.tags.set(key, null);
    return { reference: key };
  }

  resolve(key) {
    const type = this.tags.get(key);
    if (type) return type;
    const found = this.result[key];
    return found instanceof Type ? found : this.opaque(key);
  }

  opaque(key) {
    if (!this.opaques) this.opaques = new Map();
    if (!this.opaques.has(key)) {
      const [kind] = key.split(' ');
      this.opaques.set(key, new Type({
        kind, name: key, size: 0, align: 1, fields: Object.freeze([]), flexible: false,
        anonymous: false, opaque: true,
      }));
    }
    return this.opaques.get(key);
  }

  structSpecifier() {
    const keyword = this.next().text;
    const before = this.attributes();
    let tag;
    if (this.peek().kind === 'ident' && !this.is('__attribute__')) {
      const token = this.identifier(`a ${keyword} tag`);
      tag = token.text;
      this.checkTagKind(keyword, tag, token);
    }
    if (!this.is('{')) {
      if (tag === undefined) throw this.expected(`a ${keyword} tag or '{'`);
      const key = `${keyword} ${tag}`;
      const known = this.tags.get(key);
      return { type: known || this.tagType(tag, keyword), tagged: !known, defined: false };
    }
    const open = this.next();
    const key = tag === undefined ? undefined : `${keyword} ${tag}`;
    if (key && this.tags.get(key)) throw this.error(open, `found a second definition of '${key}'`);
    if (key) this.tags.set(key, null);
    const members = [];
    while (!this.is('}')) {
      if (this.peek().kind === 'eof') throw this.expected("'}'");
      if (this.peek().kind === 'pragma') {
        this.pragma(this.next());
        continue;
      }
      this.member(members);
    }
    this.next();
    const after = this.attributes();
    const options = {
      packed: before.packed || after.packed,
      bitfields: this.options.bitfields,
    };
    if (tag !== undefined) options.name = tag;
    const align = Math.max(before.align, after.align);
    if (align) options.align = align;
    if (this.pack !== undefined) options.pack = this.pack;
    let type;
    try {
      type = keyword === 'struct' ? types.struct(members, options) : types.union(members, options);
    } catch (error) {
      throw this.error(open, `found a ${keyword} that cannot be laid out: ${error.message}`);
    }
    if (key) {
      this.tags.set(key, type);
      this.declare(key, type);
    }
    return { type, tagged: key !== undefined, defined: true };
  }

  member(members) {
    const last = members[members.length - 1];
    if (last && last[1].bitWidth === undefined && last[1].type.kind === 'array' && last[1].type.length === 0) {
      throw this.error(this.peek(), `found a field after the flexible array '${last[0]}'`);
    }
    const specifiers = this.specifiers('member');
    const base = specifiers.type;
    if (this.is(';')) {
      this.next();
      // A C11 anonymous struct or union is defined right here, without a
      // tag; a tagged one declares only its tag.
      if (specifiers.defined && base.anonymous) {
        members.push([null, specifiers.align ? types.aligned(base, specifiers.align) : types.member(base, {})]);
        return;
      }
      if (specifiers.tagged) return;
      throw this.expected('a field name', this.tokens[this.at - 1]);
    }
    for (;;) {
      let name = null;
      let type = base;
      let token = this.peek();
      if (!this.is(':')) {
        const declarator = this.declarator(false);
        name = declarator.name;
        token = declarator.token;
        if (members.some(([other]) => other === name)) throw this.error(token, `found a second field '${name}'`);
        type = declarator.apply(base);
        if (type === FUNCTION) throw this.error(token, `found a function '${name}' as a field; only pointers to functions are taken`);
      }
      let width;
      if (this.is(':')) {
        const colon = this.next();
        const value = this.constantExpression();
        width = Number(value);
        if (value < 0n || value > 64n) throw this.error(colon, `found the bitfield width ${value}`);
      }
      const attributes = this.attributes();
      type = this.complete(type, token, name || 'a bitfield');
      members.push([name, this.memberOf(type, width, specifiers.align, attributes, token, name)]);
      if (!this.is(',')) break;
      this.next();
    }
    if (!this.is(';')) throw this.expected("';'");
    this.next();
  }

  memberOf(type, width, specifierAlign, attributes, token, name) {
    const align = Math.max(specifierAlign, attributes.align);
    try {
      let member = width === undefined ? types.member(type, {}) : types.bits(type, width);
      if (attributes.packed) member = types.member(member.type, { ...member, packed: true });
      if (align) member = types.aligned(member, align);
      return member;
    } catch (error) {
      throw this.error(token, `found a field '${name || ''}' that cannot be laid out: ${error.message}`);
    }
  }

  // A type used by value must be complete.
  complete(type, token, name) {
    if (type && type.reference) {
      const found = this.tags.get(type.reference);
      if (found) return found;
      throw this.error(token, `found the field '${name}' of the incomplete type '${type.reference}'`);
    }
    if (type instanceof Type && type.opaque) throw this.error(token, `found the field '${name}' of the incomplete type '${type.name}'`);
    return type;
  }

  enumSpecifier() {
    this.next();
    const before = this.attributes();
    let tag;
    if (this.peek().kind === 'ident' && !this.is('__attribute__')) {
      const token = this.identifier('an enum tag');
      tag = token.text;
      this.checkTagKind('enum', tag, token);
    }
    if (!this.is('{')) {
      if (tag === undefined) throw this.expected("an enum tag or '{'");
      const known = this.tags.get(`enum ${tag}`);
      if (!known) throw this.error(this.tokens[this.at - 1], `found the enum '${tag}', which is not defined before`);
      return { type: known, tagged: false };
    }
    const open = this.next();
    const values = {};
    let next = 0n;
    while (!this.is('}')) {
      const token = this.identifier('an enum constant');
      if (this.constants.has(token.text)) throw this.error(token, `found a second enum constant '${token.text}'`);
      if (this.is('=')) {
        this.next();
        next = this.constantExpression();
      }
      if (next < -(2n ** 63n) || next >= 2n ** 64n) throw this.error(token, `found the enum constant '${token.text}' beyond 64 bits`);
      if (next < BigInt(Number.MIN_SAFE_INTEGER) || next > BigInt(Number.MAX_SAFE_INTEGER)) {
        throw this.error(token, `found the enum constant '${token.text}' beyond 2^53, which a Number cannot hold`);
      }
      this.constants.set(token.text, next);
      Object.defineProperty(values, token.text, { value: Number(next), enumerable: true });
      next += 1n;
      if (!this.is(',')) break;
      this.next();
    }
    this.expect('}');
    const attributes = this.attributes();
    const options = tag === undefined ? {} : { name: tag };
    if (before.packed || attributes.packed) options.base = packedEnumBase(Object.values(values));
    const type = types.enumType(values, options);
    if (tag !== undefined) {
      const key = `enum ${tag}`;
      if (this.tags.get(key)) throw this.error(open, `found a second definition of '${key}'`);
      this.tags.set(key, type);
      this.declare(key, type);
    }
    return { type, tagged: tag !== undefined };
  }

  // A declarator: pointers, a name (or a parenthesised declarator) and
  // array or function suffixes. apply(base) gives the declared type.
  declarator(abstract) {
    let stars = 0;
    while (this.is('*')) {
      this.next();
      stars++;
      while (this.peek().kind === 'ident' && QUALIFIERS.has(this.peek().text)) this.next();
      this.attributes();
    }
    let inner;
    let name;
    let token = this.peek();
    if (this.is('(') && !abstract) {
      this.next();
      inner = this.declarator(false);
      this.expect(')');
      name = inner.name;
      token = inner.token;
    } else if (!abstract) {
      token = this.identifier('a name');
      name = token.text;
    }
    const suffixes = [];
    for (;;) {
      if (this.is('[')) {
        const open = this.next();
        if (this.is(']')) {
          suffixes.push({ length: 0, token: open });
        } else {
          const value = this.constantExpression();
          if (value < 0n || value > BigInt(2 ** 31)) throw this.error(open, `found the array length ${value}`);
          suffixes.push({ length: Number(value), token: open });
        }
        this.expect(']');
      } else if (this.is('(')) {
        this.skipParameters();
        suffixes.push({ function: true });
      } else {
        break;
      }
    }
    const apply = (base) => {
      let type = base;
      for (let i = 0; i < stars; i++) type = this.pointerTo(type);
      for (let i = suffixes.length - 1; i >= 0; i--) {
        const suffix = suffixes[i];
        if (suffix.function) {
          type = FUNCTION;
        } else {
          if (type === FUNCTION) throw this.error(suffix.token, 'found an array of functions');
          type = this.complete(type, suffix.token, name);
          try {
            type = types.array(type, suffix.length);
          } catch (error) {
            throw this.error(suffix.token, `found an array that cannot be laid out: ${error.message}`);
          }
        }
      }
      return inner ? inner.apply(type) : type;
    };
    return { name, token, apply };
  }

  pointerTo(type) {
    if (type === FUNCTION) return types.pointer(types.voidType);
    if (type && type.reference) {
      const key = type.reference;
      return types.lazyPointer(() => this.resolve(key), `${key}*`);
    }
    return types.pointer(type);
  }

  // A function's parameter list, skipped: a function pointer is a plain
  // pointer here.
  skipParameters() {
    let depth = 0;
    do {
      const token = this.next();
      if (token.kind === 'eof') throw this.expected("')'", token);
      if (this.tokens[this.at - 1].text === '(' && token.kind === 'punct') depth++;
      else if (token.text === ')' && token.kind === 'punct') depth--;
      else if (token.text === '{' && token.kind === 'punct') throw this.error(token, "found a function body '{'; only declarations are taken");
    } while (depth > 0);
  }

  // Integer constant expressions, evaluated as 64-bit integers.
  constantExpression() {
    return this.conditional();
  }

  conditional() {
    const condition = this.binary(0);
    if (!this.is('?')) return condition;
    this.next();
    const yes = this.constantExpression();
    this.expect(':');
    const no = this.conditional();
    return condition !== 0n ? yes : no;
  }

  binary(level) {
    const LEVELS = [['||'], ['&&'], ['|'], ['^'], ['&'], ['==', '!='], ['<', '>', '<=', '>='],
      ['<<', '>>'], ['+', '-'], ['*', '/', '%']];
    if (level === LEVELS.length) return this.unary();
    let left = this.binary(level + 1);
    while (this.peek().kind === 'punct' && LEVELS[level].includes(this.peek().text)) {
      const operator = this.next();
      const right = this.binary(level + 1);
      left = this.apply(operator, left, right);
    }
    return left;
  }

  apply(operator, a, b) {
    switch (operator.text) {
      case '||': return a !== 0n || b !== 0n ? 1n : 0n;
      case '&&': return a !== 0n && b !== 0n ? 1n : 0n;
      case '|': return a | b;
      case '^': return a ^ b;
      case '&': return a & b;
      case '==': return a === b ? 1n : 0n;
      case '!=': return a !== b ? 1n : 0n;
      case '<': return a < b ? 1n : 0n;
      case '>': return a > b ? 1n : 0n;
      case '<=': return a <= b ? 1n : 0n;
      case '>=': return a >= b ? 1n : 0n;
      case '<<': return BigInt.asIntN(64, a << b);
      case '>>': return a >> b;
      case '+': return a + b;
      case '-': return a - b;
      case '*': return a * b;
      default:
        if (b === 0n) throw this.error(operator, `found a division by zero '${operator.text}'`);
        return operator.text === '/' ? a / b : a % b;
    }
  }

  unary() {
    const token = this.peek();
    if (token.kind === 'punct' && ['-', '+', '~', '!'].includes(token.text)) {
      this.next();
      const value = this.unary();
      if (token.text === '-') return -value;
      if (token.text === '+') return value;
      if (token.text === '~') return ~value;
      return value === 0n ? 1n : 0n;
    }
    if (token.kind === 'number') return this.next().value;
    if (this.is('(')) {
      this.next();
      const value = this.constantExpression();
      this.expect(')');
      return value;
    }
    if (token.kind === 'ident' && ['sizeof', '_Alignof', '__alignof__', 'alignof'].includes(token.text)) {
      this.next();
      this.expect('(');
      const specifiers = this.specifiers('sizeof');
      const type = this.complete(this.declarator(true).apply(specifiers.type), token, token.text);
      this.expect(')');
      return BigInt(token.text === 'sizeof' ? type.size : type.align);
    }
    if (token.kind === 'ident' && this.constants.has(token.text)) {
      this.next();
      return this.constants.get(token.text);
    }
    throw this.expected('an integer constant');
  }
}

// A typedef with __attribute__((aligned(n))): gcc keeps the size and sets
// the alignment, lower or higher.
function alignedCopy(type, align, name) {
  const copy = { ...type, align, name };
  delete copy.offsetof;
  return new Type(copy);
}

// An enum with __attribute__((packed)) takes the smallest integer that
// holds its values.
function packedEnumBase(values) {
  const min = Math.min(0, ...values);
  const max = Math.max(0, ...values);
  for (const bits of [8, 16, 32, 64]) {
    if (min < 0 && min >= -(2 ** (bits - 1)) && max < 2 ** (bits - 1)) return `int${bits}_t`;
    if (min >= 0 && max < 2 ** bits) return `uint${bits}_t`;
  }
  return 'int64_t';
}

module.exports = { Parser };

'use strict';
// The parser of C declarations, as pasted or as the preprocessor gives a
// whole header: struct, union, enum and typedef declarations are built
// with the layer's constructors; functions, variables, inline bodies,
// __asm__ statements and static assertions are read and skipped. The
// result holds types by declared name ('struct tm', 'union u', 'enum e',
// a typedef's name), and every enum constant and integer macro by name;
// and, not enumerable, the declarations skipped, with why.
const { tokenize, fail, describe } = require('./tokenize.js');
const {
  constantExpression,
  conditionalExpression,
  integerTypeOf,
  ranksOf,
  fitsPromoted,
  INT,
} = require('./constant.js');
const { atAttribute, readAttributes } = require('./attributes.js');
const { SPECIFIER } = require('../model/primitives.js');
const { Type } = require('../model/type.js');
const { MEMBER } = require('../model/types.js');

const QUALIFIERS = new Set([
  'const',
  'volatile',
  'restrict',
  '__restrict',
  '__restrict__',
  '__const',
  '__const__',
  '__volatile',
  '__volatile__',
  '__extension__',
  '_Nonnull',
  '_Nullable',
  '_Null_unspecified',
  '__unaligned',
  '__ptr32',
  '__ptr64',
  '__cdecl',
  '__stdcall',
  '__fastcall',
  '__thiscall',
  '__vectorcall',
]);
const STORAGE = new Set([
  'typedef',
  'extern',
  'static',
  'auto',
  'register',
  'inline',
  '__inline',
  '__inline__',
  '_Noreturn',
  '__noreturn__',
  '_Thread_local',
  '__thread',
  'thread_local',
  '__forceinline',
  'constexpr',
]);
const SIGNED = new Set(['__signed', '__signed__']);
// Type words that name types with no layout here, and their sizes (the
// same on x64 and arm64, Linux and Windows), for sizeof and _Alignof.
// Those that glibc may typedef itself for another compiler are no
// keywords here.
const UNLAID_SIZES = {
  __proto__: null,
  __int128: 16,
  _Complex: 0,
  __complex__: 0,
  _Imaginary: 0,
  __int128_t: 16,
  __uint128_t: 16,
  _Float128: 16,
  __float128: 16,
  __float80: 16,
  _Float64x: 16,
  _Float128x: 16,
  _Float16: 2,
  __fp16: 2,
  __bf16: 2,
  _Decimal32: 4,
  _Decimal64: 8,
  _Decimal128: 16,
  __builtin_va_list: 0,
  __ibm128: 16,
  __ieee128: 16,
};
const UNLAID = new Set(Object.keys(UNLAID_SIZES));
const COMBINING = new Set(['__int128', '_Complex', '__complex__', '_Imaginary']);
const COMPLEX = new Set(['_Complex', '__complex__', '_Imaginary']);
const FLOATS = {
  __proto__: null,
  float: 'float',
  double: 'double',
  _Float32: 'float',
  _Float64: 'double',
  _Float32x: 'double',
};
const TYPEOF = new Set(['typeof', '__typeof__', '__typeof']);
const ALIGNOF = new Set(['sizeof', '_Alignof', 'alignof', '__alignof__', '__alignof']);
const KEYWORDS = new Set([
  'struct',
  'union',
  'enum',
  'void',
  '__attribute__',
  '__attribute',
  '__declspec',
  '_Alignas',
  'alignas',
  '_Static_assert',
  'static_assert',
  '__asm__',
  '__asm',
  'asm',
  '_Bool',
  '__builtin_offsetof',
  '_Atomic',
  'float',
  'double',
  ...QUALIFIERS,
  ...STORAGE,
  ...SIGNED,
  ...COMBINING,
  ...TYPEOF,
  ...ALIGNOF,
]);
// The words SPECIFIER matches, as a set: a lookup per token is cheaper than the test.
const SPECIFIER_WORDS = new Set(['signed', 'unsigned', 'short', 'long', 'int', 'char']);
const FUNCTION = Symbol('function type');
const NO_SUFFIXES = Object.freeze([]);
const CLOSING = { __proto__: null, '(': ')', '[': ']', '{': '}' };
const NO_STORAGE = new Set();
// Errors that end the parse even when declarations are skipped: after a
// '#pragma pack' not applied, every later layout would be wrong.
const FATAL = new WeakSet();
const SKIPPED = Symbol.for('bytewell.cdef.skipped');
// Brackets, operators, macros and aggregates nested in one another, as
// deep as gcc's own defaults take them.
const MAX_NESTING = 1024;
// The errors of nesting too deep, which a macro's value passes on.
const NESTED = new WeakSet();
const MAX_OFILE_ALIGNMENT = 2 ** 28;
const VECTOR_ALIGN = { __proto__: null, 'linux-arm64': 16, 'darwin-x64': 16, 'darwin-arm64': 16 };
const PROTOTYPES = Symbol.for('bytewell.cdef.prototypes');
const CONVENTIONS = new Set(['__cdecl', '__stdcall', '__fastcall', '__thiscall', '__vectorcall']);

class Parser {
  constructor(text, options) {
    const read = tokenize(text);
    ({ tokens: this.tokens, macros: this.macroLines, markers: this.markers } = read);
    this.functionMacros = read.functionMacros;
    this.text = this.tokens;
    this.at = 0;
    this.macroLine = 0; // the next of macroLines to apply
    this.options = options;
    // The constructors of the target's ABI, and its type spellings seen.
    this.types = options.types;
    this.wordTypes = wordTypesOf(options.types);
    this.ranks = ranksOf(options.types);
    this.tags = new Map(); // 'struct node' -> type, or null while incomplete
    this.tagKinds = new Map(); // 'node' -> 'struct'
    this.typedefs = new Map();
    this.objects = new Map(); // declared functions and variables, for __typeof__
    this.constants = new Map(); // enum constants -> { value, type }
    this.macros = new Map(); // #define name -> { body, value }
    this.unlaid = new Map();
    // Pointer and array types made, by target and by element, for the text.
    this.pointers = new Map();
    this.arrays = new Map();
    this.pack = undefined;
    this.packStack = [];
    this.result = Object.create(null);
    this.names = 0; // own properties of result
    this.deferred = []; // names of typedefs of tags resolved once the text is read
    this.defined = []; // tags defined, in order, for a skipped declaration to undo
    this.before = { tags: 0, tagKinds: 0, typedefs: 0, constants: 0, names: 0, defined: 0 };
    // Strict: the first error is thrown. Otherwise a declaration that
    // cannot be taken is reported in `skipped` and the rest is read; by
    // default, so is the preprocessor's output of headers (the text with
    // line markers), and pasted text is read strictly.
    this.strict = options.strict === undefined ? this.markers.lines.length === 0 : options.strict;
    this.skipped = [];
    this.taken = 0;
    this.firstError = null;
    // options.prototypes: the function declarations, function typedefs
    // and macros are kept for bind(), which reads the signatures it needs.
    this.prototypes = options.prototypes
      ? { functions: new Map(), defined: new Map(), typedefs: new Map(), parser: this }
      : undefined;
    this.depth = 0;
  }

  // One level deeper at `token`: past MAX_NESTING, an error there.
  enter(token = this.peek()) {
    if (++this.depth > MAX_NESTING) {
      this.depth = 0;
      const error = this.error(
        token,
        `found more than ${MAX_NESTING} levels of nesting, which this parser does not read`,
      );
      NESTED.add(error);
      throw error;
    }
  }

  leave() {
    this.depth--;
  }

  // The engine's stack overflow, as an error at the token reached.
  placed(error) {
    // The engine's own: a RangeError, or a regular expression's SyntaxError,
    // when its stack ends.
    const overflow =
      (error instanceof RangeError && /call stack/i.test(error.message)) ||
      (error instanceof SyntaxError && !error.message.startsWith('cdef:') && /stack overflow/i.test(error.message));
    if (!overflow) return error;
    this.depth = 0;
    const placed = this.error(this.peek(), 'found declarations nested deeper than this parser can read here');
    NESTED.add(placed);
    return placed;
  }

  peek(offset = 0) {
    const at = this.at + offset;
    const { tokens } = this;
    return at < tokens.length ? tokens[at] : tokens[tokens.length - 1];
  }

  next() {
    const token = this.tokens[this.at];
    if (token.kind !== 'eof') this.at++;
    return token;
  }

  is(text, offset = 0) {
    const token = this.peek(offset);
    return token.text === text && (token.kind === 'punct' || token.kind === 'ident');
  }

  error(token, message) {
    return fail(token.line, token.column, message, this.markers);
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
    return KEYWORDS.has(word) || SPECIFIER_WORDS.has(word);
  }

  // Skips to the bracket that closes `open` (already read).
  skipBalanced(open) {
    const closing = CLOSING;
    const stack = [open];
    while (stack.length) {
      const token = this.next();
      const inner = stack[stack.length - 1];
      const wanted = closing[inner.text];
      if (token.kind === 'eof')
        throw this.expected(`'${wanted}' to close the '${inner.text}' of line ${inner.line}`, token);
      if (token.kind !== 'punct') continue;
      if (closing[token.text]) stack.push(token);
      else if (token.text === wanted) stack.pop();
      else if (token.text === ')' || token.text === ']' || token.text === '}') {
        throw this.error(
          token,
          `found '${token.text}' where '${wanted}' closes the '${inner.text}' of line ${inner.line}`,
        );
      }
    }
  }

  // A type's alignment from several aligned attributes: gcc takes the
  // last, clang the largest.
  typeAlign(attributes) {
    return this.types.abi.compiler === 'clang' ? attributes.align : attributes.last;
  }

  // A size past the target's PTRDIFF_MAX is refused, as gcc refuses it;
  // on a 64-bit target, so is one past 2^53 - 1, where offsets would no
  // longer be exact numbers.
  bounded(size, token, what) {
    const limit = this.pointerBytes() >= 8 ? Number.MAX_SAFE_INTEGER : 2 ** (this.pointerBytes() * 8 - 1) - 1;
    if (size > limit) {
      throw this.error(
        token,
        `found ${what} of ${size} bytes, past ${limit === Number.MAX_SAFE_INTEGER ? '2^53 - 1 bytes, the most this layer lays out' : `${limit} bytes, the target's PTRDIFF_MAX`}`,
      );
    }
  }

  pointerBytes() {
    return this.types.primitive('uintptr_t').size;
  }

  declare(name, value, token) {
    if (Object.hasOwn(this.result, name)) {
      if (token && this.result[name] !== value) throw this.error(token, `found '${name}', which is already declared`);
    } else {
      this.names++;
    }
    this.result[name] = value; // no prototype: every name is an own property
  }

  parse() {
    if (this.strict) {
      try {
        while (this.peek().kind !== 'eof') this.externalDeclaration();
      } catch (error) {
        throw this.placed(error);
      }
    } else {
      while (this.peek().kind !== 'eof') this.declarationOrSkip();
      if (this.taken === 0 && this.firstError !== null) throw this.firstError;
    }
    // Tags declared but never defined: opaque, reachable through pointers.
    for (const [tag, type] of this.tags) {
      if (type === null) this.declare(tag, this.opaque(tag));
    }
    for (const name of this.deferred) {
      const value = this.result[name];
      if (typeof value === 'function') this.declare(name, value());
    }
    this.macroConstants();
    // The skipped declarations, under a name of their own, and as 'skipped'
    // where no declaration has it.
    const skipped = Object.freeze(this.skipped);
    Object.defineProperty(this.result, SKIPPED, { value: skipped });
    if (!Object.hasOwn(this.result, 'skipped')) {
      Object.defineProperty(this.result, 'skipped', { value: skipped });
    }
    this.skipped = this.firstError = null;
    if (this.prototypes !== undefined) {
      Object.defineProperty(this.result, PROTOTYPES, { value: this.prototypes });
      return this.result;
    }
    // Pointers resolved later keep this parser: only what they need stays.
    this.tokens = this.text = this.macroLines = this.macros = this.constants = this.objects = null;
    this.typedefs = this.unlaid = this.markers = this.defined = this.deferred = null;
    this.pointers = this.arrays = this.tagKinds = null;
    return this.result;
  }

  // The external declaration here; one that cannot be taken is undone,
  // reported and skipped to its end.
  declarationOrSkip() {
    if (this.peek().kind === 'pragma' || this.is(';')) {
      this.externalDeclaration();
      return;
    }
    const start = this.at;
    const { before } = this;
    before.tags = this.tags.size;
    before.tagKinds = this.tagKinds.size;
    before.typedefs = this.typedefs.size;
    before.constants = this.constants.size;
    before.names = this.names;
    before.defined = this.defined.length;
    this.depth = 0;
    try {
      this.externalDeclaration();
      this.taken++;
    } catch (caught) {
      const error = this.placed(caught);
      if (
        !(error instanceof SyntaxError || error instanceof TypeError || error instanceof RangeError) ||
        FATAL.has(error)
      ) {
        throw error;
      }
      this.undo(before);
      const reached = this.at;
      let end = this.endOfDeclaration(start, reached);
      if (end < reached) end = this.endOfDeclaration(reached, reached);
      this.at = end;
      this.report(error, start, end);
    }
  }

  // Takes back what a declaration that failed had declared: `before`
  // holds the sizes of what it may have added to.
  undo({ tags, tagKinds, typedefs, constants, names, defined }) {
    for (let i = defined; i < this.defined.length; i++) this.tags.set(this.defined[i], null);
    this.defined.length = defined;
    truncate(this.tags, tags);
    truncate(this.tagKinds, tagKinds);
    truncate(this.typedefs, typedefs);
    truncate(this.constants, constants);
    if (this.names > names) {
      const declared = Object.keys(this.result);
      for (let i = names; i < declared.length; i++) delete this.result[declared[i]];
      this.names = names;
    }
  }

  // The index past the declaration that starts at `start`: past the ';'
  // that ends it outside brackets, or the '}' that closes a function's
  // body. The pragmas in it from `reached` on, which the parser did not
  // read, are applied.
  endOfDeclaration(start, reached) {
    const { tokens } = this;
    let depth = 0;
    let parameters = false; // a parameter list or declarator group was read
    let aggregate = false; // since it, a struct, union or enum keyword
    let body = false;
    for (let i = start; ; i++) {
      const token = tokens[i];
      if (token.kind === 'eof') return i;
      if (token.kind === 'pragma') {
        if (i >= reached) this.pragma(token);
        continue;
      }
      const { text } = token;
      if (token.kind === 'ident') {
        if (depth === 0 && (text === 'struct' || text === 'union' || text === 'enum')) aggregate = true;
        continue;
      }
      if (token.kind !== 'punct') continue;
      if (text === '(' || text === '[' || text === '{') {
        if (depth === 0 && text === '(' && !(i > start && this.isKeyword(tokens[i - 1].text))) {
          parameters = true;
          aggregate = false;
        }
        if (depth === 0 && text === '{') body = parameters && !aggregate;
        depth++;
      } else if (text === ')' || text === ']' || text === '}') {
        if (depth > 0) depth--;
        if (depth === 0 && text === '}' && body) return i + 1;
      } else if (depth === 0 && text === ';') {
        return i + 1;
      }
    }
  }

  // The name a skipped declaration declares, as far as its tokens show:
  // the last name outside brackets before its declarator ends ('struct s'
  // for a tag), or null.
  declaredName(start, end) {
    const { tokens } = this;
    let name = null;
    let depth = 0;
    for (let i = start; i < end; i++) {
      const token = tokens[i];
      const { text } = token;
      if (token.kind === 'ident') {
        if (depth > 0 || this.isKeyword(text)) continue;
        const before = i > start ? tokens[i - 1].text : '';
        name = before === 'struct' || before === 'union' || before === 'enum' ? `${before} ${text}` : text;
      } else if (token.kind === 'punct') {
        if (text === '(' && depth === 0 && !(i > start && this.isKeyword(tokens[i - 1].text))) {
          // '(*name)': a declarator in brackets.
          if (tokens[i + 1].text === '*') {
            for (let j = i + 1; j < end && tokens[j].text !== ')'; j++) {
              if (tokens[j].kind === 'ident' && !this.isKeyword(tokens[j].text)) return tokens[j].text;
            }
          }
          if (name !== null) return name;
        }
        if (
          depth === 0 &&
          name !== null &&
          (text === '[' || text === ';' || text === ',' || text === '=' || text === ':')
        ) {
          return name;
        }
        if (text === '(' || text === '[' || text === '{') depth++;
        else if ((text === ')' || text === ']' || text === '}') && depth > 0) depth--;
      }
    }
    return name;
  }

  report(error, start, end) {
    if (this.firstError === null) this.firstError = error;
    // A constructor's error has no place: the declaration's start is it.
    const placed = error instanceof SyntaxError ? error : this.error(this.tokens[start], error.message);
    const entry = {
      name: this.declaredName(start, end),
      message: placed.message,
      line: placed.line,
      column: placed.column,
    };
    if (placed.file !== undefined) entry.file = placed.file;
    this.skipped.push(Object.freeze(entry));
  }

  externalDeclaration() {
    const token = this.peek();
    if (token.kind === 'pragma') {
      this.pragma(this.next());
    } else if (this.is(';')) {
      this.next();
    } else if (this.is('_Static_assert') || this.is('static_assert')) {
      this.next();
      this.skipBalanced(this.expect('('));
      this.expect(';');
    } else if (this.is('__asm__') || this.is('__asm') || this.is('asm')) {
      this.next();
      while (this.peek().kind === 'ident' && (QUALIFIERS.has(this.peek().text) || this.is('goto') || this.is('inline')))
        this.next();
      this.skipBalanced(this.expect('('));
      this.expect(';');
    } else {
      this.declaration();
    }
  }

  pragma(token) {
    if (token.named !== undefined) token = { ...token, value: this.packNamed(token) };
    if (token.action === 'push') {
      this.packStack.push(this.pack);
      if (token.value !== undefined) this.pack = token.value;
    } else if (token.action === 'pop') {
      if (this.packStack.length === 0) throw fatal(this.error(token, "found '#pragma pack(pop)' without a push"));
      this.pack = this.packStack.pop();
    } else {
      this.pack = token.value;
    }
  }

  // The value of '#pragma pack(push, NAME)': an integer macro or constant.
  packNamed(token) {
    const found = this.constantNamed(token.named);
    const value = found ? Number(found.value) : NaN;
    if (!(value >= 1 && value <= 16 && (value & (value - 1)) === 0)) {
      throw fatal(
        this.error(
          token,
          found
            ? `found '${token.text}', where ${token.named} is ${value}; '#pragma pack' takes 1, 2, 4, 8 or 16`
            : `found '${token.text}', where ${token.named} is no integer macro of the text: ` +
                "preprocess with '-dD' (cc -E -dD) so that its #define is kept, or read the headers with include()",
        ),
      );
    }
    return value;
  }

  declaration() {
    const start = this.peek();
    const specifiers = this.specifiers('declaration');
    const isTypedef = specifiers.storage.has('typedef');
    if (this.is(';')) {
      this.next();
      if (!specifiers.tagged && !specifiers.defined && specifiers.storage.size === 0) {
        throw this.expected('a struct, union, enum or typedef declaration', this.tokens[this.at - 1]);
      }
      return;
    }
    const after = this.peek();
    if (
      after.kind !== 'punct'
        ? after.kind !== 'ident' || (this.isKeyword(after.text) && !atAttribute(this) && !QUALIFIERS.has(after.text))
        : after.text !== '*' && after.text !== '('
    ) {
      throw this.expected("';'");
    }
    for (;;) {
      const declarator = this.declarator(false);
      const attributes = readAttributes(this, { ...specifiers.attributes });
      if (declarator.isFunction && this.is('{')) {
        if (isTypedef) throw this.error(this.peek(), "found a function body '{' after a typedef");
        if (this.prototypes !== undefined) this.definition(declarator, specifiers);
        this.skipBalanced(this.next()); // a function definition
        return;
      }
      if (isTypedef) {
        this.typedef(declarator, specifiers, attributes);
      } else {
        this.object(declarator, specifiers);
        if (this.is('=')) this.skipInitializer();
      }
      if (!this.is(',')) break;
      this.next();
    }
    if (!this.is(';')) {
      if (start === this.peek()) throw this.expected('a declaration');
      throw this.expected("';'");
    }
    this.next();
  }

  // A function defined in the text: a static one has no symbol in any
  // library; any other (extern inline, gnu_inline) is also compiled there.
  definition(declarator, specifiers) {
    const { name, token } = declarator;
    if (specifiers.storage.has('static')) {
      this.prototypes.defined.set(name, token);
      this.prototypes.functions.delete(name);
    } else if (!this.prototypes.functions.has(name)) {
      this.prototypes.functions.set(name, { declarator, specifiers, token });
    }
  }

  typedef(declarator, specifiers, attributes) {
    const { name, token } = declarator;
    if (this.prototypes !== undefined && hasFunction(declarator) && !this.typedefs.has(name)) {
      this.prototypes.typedefs.set(name, { declarator, specifiers, token });
    }
    let type = declarator.apply(this.adjustBase(specifiers.type, attributes, token));
    if (attributes.aligned && type !== FUNCTION) type = alignedCopy(type, this.typeAlign(attributes), name);
    if (this.constants.has(name)) throw this.error(token, `found the typedef '${name}', which is an enum constant`);
    if (this.typedefs.has(name)) {
      const before = this.typedefs.get(name);
      if (sameType(before, type)) return;
      throw this.error(token, `found a second typedef '${name}' of another type`);
    }
    this.typedefs.set(name, type);
    if (type === FUNCTION) return;
    // A typedef of a tag not yet defined is resolved once the text is read.
    const key = type.reference;
    if (key) {
      this.declare(name, () => this.resolve(key));
      this.deferred.push(name);
    } else {
      this.declare(name, type);
    }
  }

  // A function or variable: its type must resolve, and is kept for
  // __typeof__; nothing is laid out.
  object(declarator, specifiers) {
    if (this.prototypes !== undefined && declarator.isFunction && !this.prototypes.defined.has(declarator.name)) {
      this.prototypes.functions.set(declarator.name, { declarator, specifiers, token: declarator.token });
    }
    let type;
    try {
      type = declarator.apply(specifiers.type);
    } catch (_error) {
      type = null;
    }
    this.objects.set(declarator.name, type);
  }

  skipInitializer() {
    this.next();
    while (!this.is(',') && !this.is(';')) {
      const token = this.next();
      if (token.kind === 'eof') throw this.expected("';'", token);
      if (token.kind === 'punct' && (token.text === '(' || token.text === '[' || token.text === '{'))
        this.skipBalanced(token);
    }
  }

  // Whether a type name starts at the token `offset` ahead.
  startsTypeName(offset = 0) {
    const token = this.peek(offset);
    if (token.kind !== 'ident') return false;
    const word = token.text;
    if (KEYWORDS.has(word)) return !ALIGNOF.has(word) && word !== '__builtin_offsetof' && word !== '_Static_assert';
    if (SPECIFIER_WORDS.has(word)) return true;
    return (
      this.typedefs.has(word) ||
      (!this.constants.has(word) && !this.macros.has(word) && this.types.primitive(word) !== undefined)
    );
  }

  // A type name, as in a cast, sizeof or _Alignof: specifiers and an
  // abstract declarator.
  typeName() {
    const specifiers = this.specifiers('type');
    const declarator = this.declarator(true);
    const type = declarator.apply(this.adjustBase(specifiers.type, specifiers.attributes, declarator.token));
    if (type === FUNCTION) throw this.error(declarator.token, 'found a function type where a type is needed');
    return type;
  }

  // Declaration specifiers: storage classes, qualifiers, attributes,
  // _Alignas and one type specifier. { type, storage, tagged, defined,
  // attributes }: tagged when a struct, union or enum was declared by it.
  specifiers(context) {
    // The type words read, joined by spaces, and how many.
    let spelled = '';
    let words = 0;
    let storage = NO_STORAGE;
    const attributes = { packed: false, align: 0 };
    let type;
    let tagged = false;
    let defined = false;
    let first;
    let atomic = null;
    let qualified = false;
    let convention;
    let named;
    for (;;) {
      const token = this.peek();
      if (token.kind !== 'ident') break;
      const word = token.text;
      // The common cases first: a type word, and the name after the type.
      if (SPECIFIER_WORDS.has(word)) {
        if (type !== undefined) break;
        if (!first) first = token;
        spelled = words++ === 0 ? word : `${spelled} ${word}`;
        this.next();
        continue;
      }
      if ((type !== undefined || words > 0) && !KEYWORDS.has(word)) break;
      if (QUALIFIERS.has(word)) {
        if (word === 'const' || word === '__const' || word === '__const__') qualified = true;
        else if (CONVENTIONS.has(word)) convention = word;
        this.next();
      } else if (atAttribute(this)) {
        readAttributes(this, attributes);
      } else if (STORAGE.has(word)) {
        if (context !== 'declaration')
          throw this.error(token, `found '${word}' in a ${context === 'member' ? 'field' : 'type name'}`);
        if (storage === NO_STORAGE) storage = new Set();
        storage.add(word);
        this.next();
      } else if (word === '_Alignas' || word === 'alignas') {
        this.next();
        this.expect('(');
        const value = this.startsTypeName()
          ? BigInt(this.complete(this.typeName(), token, `'${word}'`).align)
          : constantExpression(this);
        const alignment = this.alignment(value);
        attributes.align = Math.max(attributes.align, alignment);
        if (attributes.alignas === undefined || alignment > attributes.alignas.value) {
          attributes.alignas = { value: alignment, token };
        }
        this.expect(')');
      } else if (word === '_Atomic') {
        this.next();
        if (this.is('(') && type === undefined && words === 0) {
          this.next();
          type = this.typeName();
          first = token;
          this.expect(')');
        }
        atomic = token;
      } else if (type === undefined && words === 0 && (word === 'struct' || word === 'union')) {
        first = token;
        ({ type, tagged, defined } = this.structSpecifier());
      } else if (type === undefined && words === 0 && word === 'enum') {
        first = token;
        ({ type, tagged, defined } = this.enumSpecifier());
      } else if (type === undefined && words === 0 && TYPEOF.has(word)) {
        first = token;
        type = this.typeofSpecifier();
      } else if (
        type === undefined &&
        (SPECIFIER_WORDS.has(word) ||
          SIGNED.has(word) ||
          COMBINING.has(word) ||
          word === 'void' ||
          word === '_Bool' ||
          word === 'float' ||
          word === 'double' ||
          (words === 0 && !this.typedefs.has(word) && (UNLAID.has(word) || word in FLOATS)))
      ) {
        if (!first) first = token;
        const spelling = SIGNED.has(word) ? 'signed' : word;
        spelled = words++ === 0 ? spelling : `${spelled} ${spelling}`;
        this.next();
      } else if (type === undefined && words === 0) {
        type = this.typedefs.get(word) || this.types.primitive(word);
        if (!type) throw this.error(token, `found an unknown type name '${word}'`);
        named = word;
        first = token;
        this.next();
      } else {
        break;
      }
    }
    if (words > 0) type = this.fromWords(spelled, first);
    if (type === undefined) {
      if (context === 'declaration' && storage.size === 0) throw this.expected('a declaration');
      if (context === 'declaration')
        type = this.types.primitive('int'); // 'static x;', an implicit int
      else throw this.expected(context === 'member' ? 'a type for a field' : 'a type');
    }
    if (atomic) type = atomicType(this.complete(type, atomic, "'_Atomic'"));
    if (convention === undefined) convention = attributes.convention;
    return { type, storage, tagged, defined, attributes, qualified, convention, named };
  }

  fromWords(spelled, first) {
    const known = this.wordTypes.get(spelled);
    if (known !== undefined) return known;
    const type = this.typeFromWords(spelled.split(' '), spelled, first);
    if (!type.unlaid && !(type.kind === 'array')) this.wordTypes.set(spelled, type);
    return type;
  }

  typeFromWords(words, spelled, first) {
    if (words.length === 1 && (words[0] === 'void' || words[0] === '_Bool')) return this.types.primitive(words[0]);
    if (words.length === 1 && words[0] in FLOATS) return this.types.primitive(FLOATS[words[0]]);
    if (words.some((word) => UNLAID.has(word)) || words.includes('float') || words.includes('double')) {
      const rest = words
        .filter((word) => !COMPLEX.has(word))
        .sort()
        .join(' ');
      if (
        !/^(?:|float|double|double long|[A-Za-z_0-9]+|__int128 (?:un)?signed)$/.test(rest) ||
        (rest !== '' && words.length - rest.split(' ').length > 1) ||
        (rest.split(' ').length === 1 && SPECIFIER.test(rest))
      ) {
        throw this.error(first, `found an invalid combination of type words '${spelled}'`);
      }
      return this.unlaidType(spelled);
    }
    const type = this.types.fromSpecifiers(words);
    if (!type) throw this.error(first, `found an invalid combination of type words '${spelled}'`);
    return type;
  }

  // A type the layer has no values for ('long double', '__int128'): laid
  // out as its bytes, with its size and alignment. One of unknown size
  // (__builtin_va_list) may only be pointed at.
  unlaidType(name) {
    if (!this.unlaid.has(name)) {
      const words = name.split(' ');
      const complex = words.some((word) => word === '_Complex' || word === '__complex__');
      const longDouble = words.includes('long') && words.includes('double');
      let bytes = longDouble
        ? this.types.abi.longDouble.size
        : Math.max(0, ...words.map((word) => UNLAID_SIZES[word] || (word === 'float' ? 4 : word === 'double' ? 8 : 0)));
      if (complex && bytes === 0)
        bytes = this.types.fromSpecifiers(words.filter((word) => !COMPLEX.has(word)))?.size || 0;
      let type;
      if (bytes === 0) {
        type = new Type(
          { kind: 'void', name, size: 0, align: 1, fields: Object.freeze([]), unlaid: true },
          undefined,
          undefined,
          this.types.abi,
        );
      } else {
        const bytesOf = this.types.array(this.types.primitive('unsigned char'), complex ? bytes * 2 : bytes);
        type = Type.derive(bytesOf, {
          name,
          align: longDouble ? this.types.abi.longDouble.align : Math.min(bytes, 16),
        });
      }
      this.unlaid.set(name, type);
    }
    return this.unlaid.get(name);
  }

  typeofSpecifier() {
    const token = this.next();
    this.expect('(');
    let type;
    if (this.startsTypeName()) {
      type = this.typeName();
    } else {
      const name = this.identifier('a type or a declared name');
      type = this.objects.get(name.text);
      if (type === undefined)
        throw this.error(name, `found '${name.text}' in ${token.text}, which is not declared before`);
      if (type === null || type === FUNCTION)
        throw this.error(name, `found ${token.text} of '${name.text}', which has no layout here`);
    }
    this.expect(')');
    return type;
  }

  // The base type with a mode or vector_size attribute applied.
  adjustBase(base, attributes, _token) {
    let type = base;
    if (attributes.mode) type = this.modeType(type, attributes.mode);
    if (attributes.vectorSize) type = this.vectorType(type, attributes.vectorSize);
    return type;
  }

  modeType(base, { bytes, token }) {
    if (base === FUNCTION || !base || !['int', 'enum', 'bool'].includes(base.kind)) {
      throw this.error(
        token,
        `found the machine mode '${token.text}' on '${base?.name}', which is not an integer type`,
      );
    }
    const signed = base.kind === 'enum' ? base.signed : base.kind === 'int' && base.signed;
    const sign = signed ? '' : 'unsigned ';
    if (bytes === 16) return this.unlaidType(signed ? '__int128' : 'unsigned __int128');
    const names = { 1: signed ? 'signed char' : 'unsigned char', 2: `${sign}short`, 4: `${sign}int` };
    if (bytes === 8)
      return this.types.primitive(this.types.primitive('long').size === 8 ? `${sign}long` : `${sign}long long`);
    return this.types.primitive(names[bytes]);
  }

  // gcc's vector: `bytes` bytes of elements, aligned to its size.
  vectorType(base, { bytes, token }) {
    const element = this.complete(base, token, "'vector_size'");
    // A type laid out as bytes only ('_Float16', '__int128') makes vectors too.
    const scalar = ['int', 'float', 'enum', 'bool'].includes(element.kind) || this.unlaid.get(element.name) === element;
    const size = BigInt(element.size || 0);
    const count = size === 0n ? 0n : bytes / size;
    if (!scalar || size === 0n || count === 0n || bytes % size !== 0n || (count & (count - 1n)) !== 0n) {
      throw this.error(token, `found vector_size(${bytes}) of '${element.name}', which is no vector of it`);
    }
    this.bounded(bytes, token, 'a vector');
    const vector = this.types.array(element, Number(count));
    // Aligned to its size, up to the most an object file aligns to (gcc
    // reports less for _Alignof on x64 but places fields and objects so);
    // on arm64 and darwin, up to 16 bytes.
    const align = Math.min(Number(bytes), VECTOR_ALIGN[this.types.abi.name] ?? MAX_OFILE_ALIGNMENT);
    return Type.derive(vector, { align, name: `${element.name} __attribute__((vector_size(${bytes})))` });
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
    const kind = this.tagKinds.get(tag);
    if (kind === undefined) {
      this.tagKinds.set(tag, keyword);
      return;
    }
    if (kind === keyword) return;
    for (const other of ['struct', 'union', 'enum']) {
      if (other !== keyword && this.tags.has(`${other} ${tag}`)) {
        throw this.error(
          token,
          `found '${keyword} ${tag}', but '${tag}' is the tag of ${other === 'enum' ? 'an' : 'a'} ${other}`,
        );
      }
    }
  }

  tagType(tag, keyword) {
    const key = `${keyword} ${tag}`;
    if (!this.tags.has(key)) this.tags.set(key, null);
    return { reference: key, name: key };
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
      this.opaques.set(
        key,
        new Type(
          {
            kind,
            name: key,
            size: 0,
            align: 1,
            fields: Object.freeze([]),
            flexible: false,
            anonymous: false,
            opaque: true,
          },
          undefined,
          undefined,
          this.types.abi,
        ),
      );
    }
    return this.opaques.get(key);
  }

  tag(keyword) {
    if (this.peek().kind !== 'ident' || atAttribute(this)) return undefined;
    const token = this.identifier(`a ${keyword} tag`);
    this.checkTagKind(keyword, token.text, token);
    return token.text;
  }

  structSpecifier() {
    const keyword = this.next().text;
    const attributes = readAttributes(this);
    const tag = this.tag(keyword);
    readAttributes(this, attributes);
    if (!this.is('{')) {
      if (tag === undefined) throw this.expected(`a ${keyword} tag or '{'`);
      const key = `${keyword} ${tag}`;
      const known = this.tags.get(key);
      return { type: known || this.tagType(tag, keyword), tagged: true, defined: false };
    }
    const open = this.next();
    this.enter(open);
    const key = tag === undefined ? undefined : `${keyword} ${tag}`;
    if (key && this.tags.get(key)) throw this.error(open, `found a second definition of '${key}'`);
    if (key) this.tags.set(key, null);
    const members = [];
    const names = new Set();
    while (!this.is('}')) {
      if (this.peek().kind === 'eof') throw this.expected("'}'");
      if (this.peek().kind === 'pragma') {
        this.pragma(this.next());
        continue;
      }
      if (this.is(';')) {
        this.next();
        continue;
      }
      if (this.is('_Static_assert') || this.is('static_assert')) {
        this.next();
        this.skipBalanced(this.expect('('));
        this.expect(';');
        continue;
      }
      this.member(members, names);
    }
    this.next();
    this.leave();
    readAttributes(this, attributes);
    const options = { packed: attributes.packed, bitfields: this.options.bitfields };
    if (tag !== undefined) options.name = tag;
    if (attributes.aligned) options.align = this.typeAlign(attributes);
    else if (attributes.align) options.align = attributes.align;
    if (this.pack !== undefined) options.pack = this.pack;
    if (keyword === 'union') {
      for (const member of members) {
        const { name, type } = member;
        if (!member[MEMBER] && type.kind === 'array' && type.length === 0 && !type.zeroLength) {
          throw this.error(open, `found the flexible array '${name}' in a union, which C does not allow`);
        }
      }
    }
    let type;
    try {
      type = this.types.parsed(keyword, members, options);
    } catch (error) {
      throw this.error(open, `found a ${keyword} that cannot be laid out: ${error.message}`);
    }
    this.bounded(type.size, open, `a ${keyword}`);
    if (key) {
      this.tags.set(key, type);
      this.defined.push(key);
      this.declare(key, type);
    }
    return { type, tagged: key !== undefined, defined: true };
  }

  member(members, names) {
    const last = members.length === 0 ? undefined : members[members.length - 1];
    const lastType = last === undefined ? undefined : last.bitWidth === undefined ? last.type : null;
    if (lastType instanceof Type && lastType.kind === 'array' && lastType.length === 0 && !lastType.zeroLength) {
      throw this.error(this.peek(), `found a field after the flexible array '${last.name}'`);
    }
    const specifiers = this.specifiers('member');
    if (this.is(';')) {
      this.next();
      // A C11 anonymous struct or union is defined right here, without a
      // tag; a tagged one declares only its tag.
      const base = specifiers.type;
      if (specifiers.defined && base.anonymous) {
        const align = specifiers.attributes.align;
        members.push(
          Object.assign({ name: null }, align ? this.types.aligned(base, align) : this.types.member(base, {})),
        );
        return;
      }
      // A struct or union named by its tag or a typedef name alone is an
      // anonymous member on Windows, as MSVC and mingw-w64 gcc (whose
      // -fms-extensions is on by default) have it.
      const named = this.tokens[this.at - 2];
      const typedefName = named.kind === 'ident' && this.typedefs.has(named.text);
      const type = base.reference ? this.resolve(base.reference) : base;
      if (
        MS_EXTENSIONS &&
        (specifiers.tagged || typedefName) &&
        (type.kind === 'struct' || type.kind === 'union') &&
        !type.opaque
      ) {
        members.push(Object.assign({ name: null }, this.types.member(type, {})));
        return;
      }
      if (specifiers.tagged || specifiers.defined) return;
      throw this.expected('a field name', this.tokens[this.at - 1]);
    }
    for (;;) {
      let name = null;
      let token = this.peek();
      let attributes = specifiers.attributes;
      let declarator = null;
      if (!this.is(':')) {
        declarator = this.declarator(false);
        name = declarator.name;
        token = declarator.token;
        if (names.has(name)) throw this.error(token, `found a second field '${name}'`);
        names.add(name);
      }
      let width;
      if (this.is(':')) {
        const colon = this.next();
        const value = constantExpression(this);
        width = Number(value);
        if (value < 0n || value > 64n) throw this.error(colon, `found the bitfield width ${value}`);
      }
      if (atAttribute(this)) attributes = readAttributes(this, { ...attributes });
      const base = this.adjustBase(specifiers.type, attributes, token);
      let type = declarator ? declarator.apply(base) : base;
      if (type === FUNCTION)
        throw this.error(token, `found a function '${name}' as a field; only pointers to functions are taken`);
      type = this.complete(type, token, null, name);
      const { alignas } = attributes;
      if (alignas !== undefined && alignas.value < type.align) {
        throw this.error(
          alignas.token,
          `found '${alignas.token.text}(${alignas.value})' on '${name}', which is aligned to ${type.align}; ` +
            'an alignment specifier cannot lower it',
        );
      }
      members.push(this.memberOf(type, width, attributes, token, name));
      if (!this.is(',')) break;
      this.next();
    }
    if (!this.is(';')) throw this.expected("';'");
    this.next();
  }

  // The member record of a field (types.js's parsed takes them).
  memberOf(type, width, attributes, token, name) {
    // A plain field needs no member marker.
    if (width === undefined && !attributes.packed && !attributes.align && type instanceof Type) return { name, type };
    try {
      let member = width === undefined ? this.types.member(type, {}) : this.types.bits(type, width);
      if (attributes.packed) member = this.types.member(member.type, { ...member, packed: true });
      if (attributes.align) member = this.types.aligned(member, attributes.align);
      return Object.assign({ name }, member);
    } catch (error) {
      throw this.error(token, `found a field '${name || ''}' that cannot be laid out: ${error.message}`);
    }
  }

  // A type used by value must be complete; `what` names the use (null: the
  // field `name`, or a bitfield).
  complete(type, token, what, name) {
    if (type instanceof Type && type.opaque !== true && type.unlaid !== true) return type;
    if (type?.reference) {
      const found = this.tags.get(type.reference);
      if (found) return found;
      throw this.error(token, `found ${use(what, name)} of the incomplete type '${type.reference}'`);
    }
    if (type instanceof Type && type.opaque)
      throw this.error(token, `found ${use(what, name)} of the incomplete type '${type.name}'`);
    if (type instanceof Type && type.unlaid)
      throw this.error(token, `found ${use(what, name)} of the type '${type.name}', which has no layout here`);
    return type;
  }

  enumSpecifier() {
    this.next();
    const attributes = readAttributes(this);
    const tag = this.tag('enum');
    readAttributes(this, attributes);
    if (!this.is('{')) {
      if (tag === undefined) throw this.expected("an enum tag or '{'");
      const known = this.tags.get(`enum ${tag}`);
      // An enum named before its definition (a GNU extension) is incomplete.
      return { type: known || this.tagType(tag, 'enum'), tagged: true, defined: false };
    }
    const open = this.next();
    const values = Object.create(null);
    const declared = [];
    let next = { value: 0n, type: INT };
    let previous = null;
    while (!this.is('}')) {
      const token = this.identifier('an enum constant');
      if (this.constants.has(token.text) || this.typedefs.has(token.text)) {
        throw this.error(token, `found a second declaration of '${token.text}'`);
      }
      readAttributes(this);
      if (this.is('=')) {
        this.next();
        next = conditionalExpression(this, true);
      } else if (previous !== null && !fitsPromoted(next.value, previous.type)) {
        // One more than the constant before must fit that one's type.
        throw this.error(token, `found the enum constant '${token.text}', past the '${previous.type.name}' before it`);
      }
      const { value } = next;
      if (value < -(2n ** 63n) || value >= 2n ** 64n)
        throw this.error(token, `found the enum constant '${token.text}' beyond 64 bits`);
      const constant = { value, type: fitsInt(value) ? INT : next.type };
      previous = constant;
      this.constants.set(token.text, constant);
      declared.push([token.text, token]);
      Object.defineProperty(values, token.text, { value: numeric(value), enumerable: true, configurable: true });
      next = { value: value + 1n, type: constant.type };
      if (!this.is(',')) break;
      this.next();
    }
    this.expect('}');
    // Negative values and values past INT64_MAX: gcc makes them all long.
    const all = Object.values(values);
    const wrapped = all.some((v) => v < 0) && all.some((v) => v > 2n ** 63n - 1n);
    if (wrapped) {
      for (const [name] of declared) {
        const value = BigInt.asIntN(64, BigInt(values[name]));
        Object.defineProperty(values, name, { value: numeric(value) });
        this.constants.get(name).value = value;
      }
    }
    readAttributes(this, attributes);
    const options = tag === undefined ? {} : { name: tag };
    if (attributes.packed) options.base = packedEnumBase(Object.values(values));
    else if (wrapped) options.base = 'int64_t';
    let type = this.types.enumType(values, options);
    if (attributes.mode) type = this.types.enumType(values, { ...options, base: this.modeType(type, attributes.mode) });
    if (tag !== undefined) {
      const key = `enum ${tag}`;
      if (this.tags.get(key)) throw this.error(open, `found a second definition of '${key}'`);
      this.tags.set(key, type);
      this.defined.push(key);
      this.declare(key, type);
    }
    for (const [name, token] of declared) this.declare(name, values[name], token);
    return { type, tagged: tag !== undefined, defined: true };
  }

  // An enum constant, or an integer macro defined before (in pasted text;
  // the preprocessor's output has them expanded already), or one the
  // target's compiler predefines (__SIZEOF_POINTER__, _WIN64, …).
  constantNamed(name) {
    const constant = this.constants.get(name);
    if (constant) return constant;
    if (this.tokens === this.text) this.applyMacroLines(this.at);
    const macro = this.macros.get(name);
    if (macro) return this.macroValue(name, macro);
    const { macros } = this.types.abi;
    return Object.hasOwn(macros, name) ? { value: BigInt(macros[name]), type: INT } : undefined;
  }

  // The value of an object-like macro whose body is an integer constant
  // expression; null for any other macro.
  macroValue(_name, macro) {
    if (macro.value !== undefined) return macro.value;
    macro.value = null; // while it is evaluated, and if it is not a constant
    const { tokens, at, depth } = this;
    this.tokens = macro.body;
    this.at = 0;
    try {
      if (this.peek().kind !== 'eof') {
        const value = conditionalExpression(this, true);
        if (this.peek().kind === 'eof') macro.value = value;
      }
    } catch (error) {
      // Only the parser's own errors make a macro no constant.
      if (!(error instanceof SyntaxError) || NESTED.has(error) || !error.message.startsWith('cdef:')) throw error;
    } finally {
      this.tokens = tokens;
      this.at = at;
      this.depth = depth;
    }
    return macro.value;
  }

  // The #define and #undef lines before the token `at`, in order.
  applyMacroLines(at) {
    const lines = this.macroLines;
    while (this.macroLine < lines.length && lines[this.macroLine].at <= at) {
      const line = lines[this.macroLine++];
      if (line.kind === 'define') this.macros.set(line.name, { body: line.body });
      else this.macros.delete(line.name);
    }
  }

  macroConstants() {
    this.applyMacroLines(Infinity);
    for (const [name, macro] of this.macros) {
      if (Object.hasOwn(this.result, name) || this.typedefs.has(name)) continue;
      const found = this.macroValue(name, macro);
      if (found) this.declare(name, numeric(found.value));
    }
  }

  // A declarator: pointers, a name (or a parenthesised declarator) and
  // array or function suffixes. apply(base) gives the declared type.
  // `abstract`: true for a type name, 'optional' for a parameter, whose
  // name may be left out.
  declarator(abstract) {
    let stars = 0;
    let convention;
    for (;;) {
      if (this.is('*')) {
        this.next();
        stars++;
      } else if (this.peek().kind === 'ident' && QUALIFIERS.has(this.peek().text)) {
        if (CONVENTIONS.has(this.peek().text)) convention = this.peek().text;
        this.next();
      } else if (atAttribute(this)) {
        convention = readAttributes(this).convention || convention;
      } else {
        break;
      }
    }
    let inner;
    let name;
    let token = this.peek();
    if (
      this.is('(') &&
      (!abstract || (abstract === 'optional' ? this.groupsParameterDeclarator() : this.groupsDeclarator()))
    ) {
      this.enter(this.next());
      const grouped = readAttributes(this).convention;
      inner = this.declarator(abstract);
      if (grouped !== undefined && inner.convention === undefined) inner.convention = grouped;
      this.expect(')');
      this.leave();
      name = inner.name;
      token = inner.token;
    } else if (!abstract) {
      token = this.identifier('a name');
      name = token.text;
    } else if (abstract === 'optional' && token.kind === 'ident' && !this.isKeyword(token.text)) {
      this.next();
      name = token.text;
    }
    let suffixes = NO_SUFFIXES;
    for (;;) {
      if (suffixes === NO_SUFFIXES && (this.is('[') || this.is('('))) suffixes = [];
      if (this.is('[')) {
        const open = this.next();
        while (this.is('static') || (this.peek().kind === 'ident' && QUALIFIERS.has(this.peek().text))) this.next();
        if (this.is(']')) {
          suffixes.push({ length: 0, flexible: true, token: open });
        } else if (this.is('*') && this.is(']', 1)) {
          this.next();
          suffixes.push({ length: 0, flexible: true, token: open });
        } else {
          const value = constantExpression(this);
          if (value < 0n || value > BigInt(2 ** 31)) throw this.error(open, `found the array length ${value}`);
          suffixes.push({ length: Number(value), token: open });
        }
        this.expect(']');
      } else if (this.is('(')) {
        const open = this.at;
        this.skipBalanced(this.next()); // parameters: a function pointer is a plain pointer here
        suffixes.push({ function: true, open });
      } else {
        break;
      }
    }
    const isFunction = inner
      ? inner.isFunction || (inner.stars === 0 && suffixes[0] && suffixes[0].function)
      : suffixes.length > 0 && suffixes[0].function;
    return new Declarator(this, name, token, isFunction, stars, inner, suffixes, convention);
  }

  // In an abstract declarator, whether '(' groups one ('(*)(int)') rather
  // than opening a parameter list ('(int)').
  groupsDeclarator() {
    const after = this.peek(1);
    return (
      (after.kind === 'punct' && (after.text === '*' || after.text === '(' || after.text === '[')) ||
      (after.kind === 'ident' &&
        (after.text === '__attribute__' || QUALIFIERS.has(after.text)) &&
        !this.startsTypeName(1))
    );
  }

  // In a parameter's declarator, whether '(' groups one: past attributes
  // and calling conventions, a '*', '(' or '[', or a name that is no type.
  groupsParameterDeclarator() {
    let i = 1;
    for (;;) {
      const token = this.peek(i);
      if (token.kind === 'ident' && (token.text === '__attribute__' || token.text === '__attribute')) {
        let depth = 0;
        i++;
        do {
          const t = this.peek(i++);
          if (t.kind === 'eof') return false;
          if (t.text === '(') depth++;
          else if (t.text === ')') depth--;
        } while (depth > 0);
      } else if (token.kind === 'ident' && QUALIFIERS.has(token.text)) {
        i++;
      } else {
        break;
      }
    }
    const after = this.peek(i);
    if (after.kind === 'punct') return after.text === '*' || after.text === '(' || after.text === '[';
    return after.kind === 'ident' && !this.startsTypeName(i);
  }

  pointerTo(type) {
    if (type === FUNCTION) return this.types.pointer(this.types.voidType);
    if (type?.reference) {
      const key = type.reference;
      return this.types.lazyPointer(() => this.resolve(key), `${key}*`);
    }
    let made = this.pointers.get(type);
    if (made === undefined) {
      made = this.types.pointer(type);
      this.pointers.set(type, made);
    }
    return made;
  }

  // The array of `length` elements of `element`: one type for every field
  // and typedef of the text that spells the same (types are frozen).
  arrayOf(element, length) {
    let byLength = this.arrays.get(element);
    if (byLength === undefined) {
      byLength = new Map();
      this.arrays.set(element, byLength);
    }
    let made = byLength.get(length);
    if (made === undefined) {
      made = this.types.array(element, length);
      byLength.set(length, made);
    }
    return made;
  }
}

// A declarator read (Parser's declarator): apply(base) gives the type it
// declares of `base`.
class Declarator {
  constructor(parser, name, token, isFunction, stars, inner, suffixes, convention) {
    this.name = name;
    this.token = token;
    this.isFunction = isFunction;
    this.stars = stars;
    this.inner = inner;
    this.suffixes = suffixes;
    this.convention = convention;
    this.parser = parser;
  }

  apply(base) {
    const { parser, stars, suffixes, name, inner } = this;
    let type = base;
    for (let i = 0; i < stars; i++) type = parser.pointerTo(type);
    for (let i = suffixes.length - 1; i >= 0; i--) {
      const suffix = suffixes[i];
      if (suffix.function) {
        type = FUNCTION;
      } else {
        if (type === FUNCTION) throw parser.error(suffix.token, 'found an array of functions');
        type = parser.complete(type, suffix.token, name ? `the array '${name}'` : 'an array');
        parser.bounded(BigInt(type.size) * BigInt(suffix.length), suffix.token, 'an array');
        try {
          type = parser.arrayOf(type, suffix.length);
          // GNU's zero-length array, which other fields may follow.
          if (suffix.length === 0 && !suffix.flexible) type = Type.derive(type, { zeroLength: true });
        } catch (error) {
          throw parser.error(suffix.token, `found an array that cannot be laid out: ${error.message}`);
        }
      }
    }
    return inner ? inner.apply(type) : type;
  }
}

const use = (what, name) => what ?? (name ? `the field '${name}'` : 'a bitfield');

function hasFunction(declarator) {
  return (
    declarator.suffixes.some((suffix) => suffix.function) || (declarator.inner ? hasFunction(declarator.inner) : false)
  );
}

function fatal(error) {
  FATAL.add(error);
  return error;
}

// Deletes the entries of a map past its first `size`.
function truncate(map, size) {
  if (map.size <= size) return;
  let i = 0;
  for (const key of map.keys()) {
    if (i++ >= size) map.delete(key);
  }
}

const fitsInt = (value) => value >= -(2n ** 31n) && value < 2n ** 31n;
const numeric = (value) =>
  value >= BigInt(Number.MIN_SAFE_INTEGER) && value <= BigInt(Number.MAX_SAFE_INTEGER) ? Number(value) : value;

// MSVC's anonymous members by tag or typedef name, which mingw-w64 gcc
// takes by default too.
const MS_EXTENSIONS = process.platform === 'win32';

function sameType(a, b) {
  if (a === b) return true;
  if (a === FUNCTION || b === FUNCTION) return false;
  // A tag declared before its definition is the type defined after.
  if (a.reference || b.reference) return (a.reference || a.name) === (b.reference || b.name);
  return a.kind === b.kind && a.size === b.size && a.align === b.align && a.name === b.name;
}

// An _Atomic type: the same bytes, aligned to its size where that is a
// power of two up to 16.
function atomicType(type) {
  const { size } = type;
  if (size > 16 || (size & (size - 1)) !== 0 || size <= type.align) return type;
  return Type.derive(type, { align: size });
}

// A typedef with __attribute__((aligned(n))): gcc keeps the size and sets
// the alignment, lower or higher.
function alignedCopy(type, align, name) {
  return Type.derive(type, { align, name });
}

// An enum with __attribute__((packed)) takes the smallest integer that
// holds its values.
function packedEnumBase(values) {
  const big = values.map(BigInt);
  const min = big.reduce((a, b) => (b < a ? b : a), 0n);
  const max = big.reduce((a, b) => (b > a ? b : a), 0n);
  for (const bits of [8n, 16n, 32n, 64n]) {
    if (min < 0n && min >= -(2n ** (bits - 1n)) && max < 2n ** (bits - 1n)) return `int${bits}_t`;
    if (min >= 0n && max < 2n ** bits) return `uint${bits}_t`;
  }
  return 'int64_t';
}

// abi constructors -> their type spellings seen ('unsigned long' -> its
// primitive), shared by every parse for that ABI.
const wordTypeSets = new WeakMap();
function wordTypesOf(types) {
  let found = wordTypeSets.get(types);
  if (found === undefined) {
    found = new Map();
    wordTypeSets.set(types, found);
  }
  return found;
}

module.exports = { Parser, integerTypeOf, PROTOTYPES, FUNCTION, QUALIFIERS };

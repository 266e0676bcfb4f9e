'use strict';
// bytewell-cdef --library: a module of the types (as bytewell-cdef writes
// them), the constants and the functions of headers, whose functions are
// called through koffi (a peer dependency of the module), with TypeScript
// declarations giving every function its signature.
const { GenerateError } = require('../model/errors.js');
const { generate, quote, key } = require('../cdef/generate.js');
const { PROTOTYPES } = require('../cdef/parse.js');
const { macroConstants } = require('./constants.js');
const { signatureOf, typedefOf } = require('./signature.js');

// Everything from the headers enters the module as escaped ASCII literals.
const literal = (value) =>
  typeof value === 'bigint' ? `${value}n` : typeof value === 'string' ? quote(value) : JSON.stringify(value);
const ascii = (json) => json.replace(/[^\x20-\x7e]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
const laidOut = (type) => (type.kind === 'struct' || type.kind === 'union') && !type.opaque && type.size > 0;

// '*' and '?' globs over names.
function globber(patterns) {
  const expressions = patterns.map(
    (pattern) =>
      new RegExp(
        `^${pattern
          .replace(/[.+^${}()|[\]\\]/g, '\\$&')
          .replace(/\*/g, '.*')
          .replace(/\?/g, '.')}$`,
      ),
  );
  return (name) => expressions.some((expression) => expression.test(name));
}

// The files the text's own #include lines named: those entered from <stdin>.
function namedFiles(text) {
  const named = new Set();
  const stack = [];
  let current = null;
  for (const match of text.matchAll(/^# \d+ "((?:[^"\\]|\\.)*)"((?: \d)*)$/gm)) {
    const file = match[1].replace(/\\(.)/g, '$1');
    const flags = match[2];
    if (/ 1\b/.test(flags)) {
      if (current === '<stdin>') named.add(file);
      stack.push(current);
    } else if (/ 2\b/.test(flags)) {
      stack.pop();
    }
    current = file;
  }
  return named;
}

class Encoder {
  constructor(result) {
    this.names = new Map(); // type -> its first name in the result
    this.aliases = new Map(); // that name -> every name of the type ('struct tm_s', 'tm')
    for (const [name, value] of Object.entries(result)) {
      if (value === null || typeof value !== 'object') continue;
      if (!this.names.has(value)) {
        this.names.set(value, name);
        this.aliases.set(name, [name]);
      } else {
        this.aliases.get(this.names.get(value)).push(name);
      }
    }
    this.records = new Set(); // names of the records the signatures use
  }

  encode(c) {
    switch (c.kind) {
      case 'pointer':
        return { ptr: this.encode(c.to) };
      case 'function':
        return {
          fn: [this.encode(c.returns), c.params.map((p) => [p.name, this.encode(p.c)]), c.variadic, c.convention || 0],
        };
      case 'array':
        return { ptr: this.encode(c.of) };
      default:
        return this.value(c);
    }
  }

  value(c) {
    const { type } = c;
    switch (type.kind) {
      case 'int':
        if (type.size === 1 && type.name === 'char') return c.qualified ? { p: 'char', c: 1 } : { p: 'char' };
        return { p: `${type.signed ? '' : 'u'}int${type.size * 8}_t` };
      case 'enum':
        return { p: `${type.signed ? '' : 'u'}int${type.size * 8}_t` };
      case 'bool':
        return { p: 'bool' };
      case 'float':
        return type.size === 4 ? { p: 'float' } : type.size === 8 ? { p: 'double' } : { u: type.name };
      case 'void':
        return type.unlaid ? { u: type.name } : { p: 'void' };
      case 'struct':
      case 'union': {
        if (!laidOut(type)) return { p: 'void' };
        const name = this.names.get(type);
        if (name === undefined) return { u: type.name };
        this.records.add(name);
        return { r: name };
      }
      default:
        return { u: type.name };
    }
  }
}

// TypeScript for a C type: `as` is 'param' (what a call takes) or
// 'result' (what a call gives and a callback gets).
function tsOf(c, as, recordView) {
  if (c.kind === 'array') return tsOf({ kind: 'pointer', to: c.of }, as, recordView);
  if (c.kind === 'value') {
    const { type } = c;
    switch (type.kind) {
      case 'void':
        return type.unlaid ? 'never' : 'void';
      case 'bool':
        return 'boolean';
      case 'int':
      case 'enum':
        return type.size === 8 ? 'number | bigint' : 'number';
      case 'float':
        return type.size === 4 || type.size === 8 ? 'number' : 'never';
      case 'struct':
      case 'union':
        return laidOut(type) ? (as === 'param' ? 'object' : 'Record<string, unknown>') : 'never';
      default:
        return 'never';
    }
  }
  if (c.kind === 'function') return tsOf({ kind: 'pointer', to: c }, as, recordView);
  const { to } = c;
  if (to.kind === 'function') {
    const params = to.params.map((p, i) => `${safe(p.name, i)}: ${tsOf(p.c, 'result', recordView)}`);
    const fn = `((${params.join(', ')}) => ${tsOf(to.returns, 'param', recordView)})`;
    return as === 'param' ? `${fn} | BoundCallback | bigint | null` : 'bigint | null';
  }
  if (to.kind === 'value' && to.type.kind === 'int' && to.type.size === 1 && to.type.name === 'char') {
    return as === 'param' ? 'string | ArrayBufferView | bigint | null' : 'string | null';
  }
  if (to.kind === 'value' && laidOut(to.type)) {
    const view = recordView(to.type);
    if (as === 'param') return `${view} | ArrayBufferView | ArrayBuffer | bigint | null`;
    return `${view} | null`;
  }
  return as === 'param' ? 'ArrayBufferView | ArrayBuffer | object | bigint | null' : 'bigint | null';
}

const RESERVED = new Set(
  'break case catch class const continue debugger default delete do else enum export extends false finally for function if import in instanceof new null return super switch this throw true try typeof var void while with yield let static implements interface package private protected public await arguments eval'.split(
    ' ',
  ),
);
const safe = (name, i) => (name === null || RESERVED.has(name) ? `arg${i}` : name);

function generateBound(result, keep, made) {
  const prototypes = result[PROTOTYPES];
  const { parser } = prototypes;
  const named = namedFiles(parser.markers.text);
  const fileOf = (token) => parser.error(token, '').file;
  const wanted = made.functions.length ? globber(made.functions) : null;
  const functions = [];
  for (const [name, entry] of prototypes.functions) {
    if (wanted !== null ? !wanted(name) : !named.has(fileOf(entry.token))) continue;
    functions.push([name, entry]);
  }
  for (const pattern of made.functions) {
    const matches = globber([pattern]);
    if (![...prototypes.functions.keys()].some(matches)) {
      throw new GenerateError(
        `bytewell-cdef: --functions ${JSON.stringify(pattern)} matches no function of the headers`,
      );
    }
  }
  const encoder = new Encoder(result);
  const signatures = [];
  const skipped = [
    ...result[Symbol.for('bytewell.cdef.skipped')].map((e) => ({
      name: e.name,
      kind: 'declaration',
      reason: e.message,
    })),
  ];
  for (const [name, entry] of functions) {
    try {
      const signature = signatureOf(parser, entry);
      if (signature.kind !== 'function') continue;
      signatures.push([name, signature, encoder.encode(signature)]);
    } catch (error) {
      skipped.push({ name, kind: 'function', reason: error.message });
    }
  }
  // The records the kept functions use are the types a --functions module keeps.
  const used = [...encoder.records].flatMap((name) => encoder.aliases.get(name));
  const callbacks = [];
  for (const [name, typedef] of prototypes.typedefs) {
    try {
      let c = typedefOf(parser, name, typedef);
      if (c.kind === 'pointer') c = c.to;
      if (c.kind !== 'function') continue;
      // Those of the headers named, and the unreserved ones of the rest.
      if (name.startsWith('_') && !named.has(fileOf(typedef.token))) continue;
      callbacks.push([name, c, encoder.encode(c)]);
    } catch {
      // a typedef whose parameters cannot be read is no callback type
    }
  }
  const { constants, skipped: macrosSkipped } = macroConstants(result, prototypes);
  const macroFiles = new Map();
  for (const line of parser.macroLines) {
    if (line.kind === 'define') macroFiles.set(line.name, line);
  }
  // The constants of the headers named, and those of the headers they
  // include whose names are not reserved ('_' first); no predefined macro.
  const keptConstants = Object.entries(constants).filter(([name]) => {
    const line = macroFiles.get(name);
    if (line === undefined) return !name.startsWith('_');
    const file = fileOf(line);
    return named.has(file) || (!name.startsWith('_') && file !== undefined && !file.startsWith('<'));
  });
  for (const entry of macrosSkipped) {
    const line = macroFiles.get(entry.name);
    if (line !== undefined && named.has(fileOf(line))) skipped.push(entry);
  }
  for (const name of prototypes.defined.keys()) {
    skipped.push({
      name,
      kind: 'function',
      reason: 'the function is defined static in the header, so no library exports it',
    });
  }
  const names = keep.length || (wanted !== null && used.length) ? [...new Set([...keep, ...used])] : [];
  const types = generate(result, names, made);
  const target = made.target || made.host;
  const context = made.target === undefined ? '' : `.createLayout({ target: ${quote(made.target)} })`;
  const moduleName = quote(made.moduleName);
  const contents = [
    `  module: ${moduleName},`,
    `  target: ${quote(target)},`,
    '  types,',
    '  constants: Object.freeze({',
    ...keptConstants.map(([name, value]) => `    ${key(name)}: ${literal(value)},`),
    '  }),',
    '  signatures: {',
    ...signatures.map(([name, , form]) => `    ${key(name)}: ${ascii(JSON.stringify(form))},`),
    '  },',
    '  callbacks: {',
    ...callbacks.map(([name, , form]) => `    ${key(name)}: ${ascii(JSON.stringify(form))},`),
    '  },',
    `  skipped: Object.freeze(${ascii(JSON.stringify(skipped.map(({ name, kind, reason }) => ({ name, kind, reason }))))}.map(Object.freeze)),`,
    `  library: ${made.library === null ? 'null' : quote(made.library)},`,
    '  koffi,',
    '  deep: true,',
  ];
  const check = [
    `const made = ${quote(target)};`,
    "const here = process.platform + '-' + process.arch;",
    'if (here !== made) {',
    `  const error = new Error(\`\${${moduleName}}: generated for \${made}; this process runs on \${here}: generate it again there\`);`,
    "  throw Object.defineProperty(error, 'code', { value: 'ERR_BYTEWELL_LAYOUT_TARGET', writable: true, configurable: true });",
    '}',
  ];
  const exported = `layer.bind.generated({\n${contents.join('\n')}\n});\n`;
  let cjs = edit(
    types.cjs,
    /^'use strict';\n/m,
    `'use strict';\n${check.join('\n')}\nconst koffi = require('koffi');\nconst layer = require('bytewell/layout')${context};\n`,
  );
  cjs = edit(cjs, /^module\.exports = types;\n$/m, `module.exports = ${exported}`);
  let esm = edit(
    types.esm,
    /^import layout from 'bytewell\/layout';\n/m,
    `import koffi from 'koffi';\nimport layout from 'bytewell/layout';\n${check.join('\n')}\nconst layer = layout${context};\n`,
  );
  esm = edit(esm, /^export default types;\n$/m, `export default ${exported}`);
  const dts = declarations(types.dts, { signatures, callbacks, keptConstants });
  return { cjs, esm, dts, skipped: types.skipped };
}

function declarations(typesDts, { signatures, callbacks, keptConstants }) {
  const recordView = (type) => `ViewOf<(typeof types)[${JSON.stringify(type.name)}]>`;
  const fn = (name, sig) => {
    const params = sig.params.map((p, i) => `${safe(p.name, i)}: ${tsOf(p.c, 'param', recordView)}`);
    if (sig.variadic) params.push('...rest: unknown[]');
    return `    ${name}(${params.join(', ')}): ${tsOf(sig.returns, 'result', recordView)};`;
  };
  const callbackLines = callbacks.map(([name, c]) => {
    const params = c.params.map((p, i) => `${safe(p.name, i)}: ${tsOf(p.c, 'result', recordView)}`);
    return `  callback(type: ${JSON.stringify(name)}, fn: (${params.join(', ')}) => ${tsOf(c.returns, 'param', recordView)}): BoundCallback;`;
  });
  const bound = [
    'type ViewOf<T> = T extends Type<unknown, unknown, unknown, infer V> ? V : never;',
    'declare const bound: {',
    '  readonly types: typeof types;',
    '  readonly constants: {',
    ...keptConstants.map(([name, value]) => `    readonly ${JSON.stringify(name)}: ${literal(value)};`),
    '  };',
    '  readonly functions: {',
    ...signatures.map(([name, sig]) => fn(/^[A-Za-z_$][\w$]*$/.test(name) ? name : JSON.stringify(name), sig)),
    '  };',
    '  readonly skipped: ReadonlyArray<{ readonly name: string | null; readonly kind: string; readonly reason: string }>;',
    ...callbackLines,
    '  callback(type: string, fn: (...args: any[]) => unknown): BoundCallback;',
    '};',
    'export = bound;',
    '',
  ];
  const imported = edit(
    typesDts,
    /^import type \{ ([^}]*) \} from 'bytewell\/layout';$/m,
    "import type { $1, BoundCallback } from 'bytewell/layout';",
  );
  return edit(imported, /^export = types;\n$/m, bound.join('\n'));
}

// The module of types with one line of it replaced; the line must be there.
function edit(text, line, replacement) {
  if (!line.test(text)) throw new GenerateError(`bytewell-cdef: the module of types has no line ${line}`);
  return text.replace(line, replacement);
}

module.exports = { generateBound };

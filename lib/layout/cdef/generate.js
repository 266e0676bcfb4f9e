'use strict';
// The generator behind bytewell-cdef: from a cdef result and the names to
// keep (with everything they need), the text of a CommonJS module, an ES
// module and TypeScript declarations that build the same types with the
// layer's constructors. The modules check at load time that the types have
// the sizes and alignments they had where they were made.
const { GenerateError } = require('../model/errors.js');
const { primitivesOf } = require('../model/primitives.js');
const { RECIPE } = require('../model/types.js');
const { Type } = require('../model/type.js');

const AGGREGATE = new Set(['struct', 'union']);

function unsupported(where, what) {
  return new GenerateError(`bytewell-cdef: ${where}: ${what}, which the generated module cannot build`);
}

const isConstant = (value) => typeof value === 'number' || typeof value === 'bigint';
const literal = (value) => (typeof value === 'bigint' ? `${value}n` : JSON.stringify(value));
// Text from headers, file names and compilers enters the generated code
// only as this string literal: printable ASCII, everything else escaped
// (JSON leaves U+2028 and U+2029 raw, which end a line in JavaScript).
const quote = (text) =>
  JSON.stringify(String(text)).replace(/[^\x20-\x7e]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
// A property of a generated object literal: computed, so that no name
// ('__proto__') is special.
const key = (name) => `[${quote(name)}]`;
const isNamedTag = (type) =>
  (AGGREGATE.has(type.kind) || type.kind === 'enum') &&
  !type.anonymous &&
  /^(?:struct|union|enum) [A-Za-z_$][\w$]*$/.test(type.name);
// The primitive of the type's own ABI by that name, or undefined.
const primitiveOf = (type, name) => primitivesOf(type.abi).primitive(name);
const isPrimitive = (type) => primitiveOf(type, type.name) === type;

// The primitive an aligned typedef of one copies, or null.
function primitiveBase(type) {
  if (!['int', 'float', 'bool'].includes(type.kind)) return null;
  for (const spelling of [
    'char',
    'signed char',
    'unsigned char',
    'short',
    'unsigned short',
    'int',
    'unsigned int',
    'long',
    'unsigned long',
    'long long',
    'unsigned long long',
    'float',
    'double',
    'bool',
  ]) {
    const base = primitiveOf(type, spelling);
    if (base.kind === type.kind && base.size === type.size && base.signed === type.signed) return base;
  }
  return null;
}

class Generator {
  constructor(types, keep) {
    this.types = types;
    this.variables = new Map(); // tagged type -> variable name
    this.order = []; // [variable, expression]
    this.building = new Set();
    this.exports = [];
    for (const name of keep) this.keep(name);
  }

  keep(name) {
    const value = this.types[name];
    if (isConstant(value)) {
      this.exports.push({ name, constant: value });
      return;
    }
    if (value.opaque && value.kind === 'enum') throw unsupported(name, `'${value.name}' is an enum never defined`);
    const expression = this.expression(value, name);
    // A type by its name ('unsigned int', 'char*') is exported as the type.
    this.exports.push({ name, type: value, expression: expression[0] === '"' ? `typeOf(${expression})` : expression });
  }

  variable(type) {
    let name = this.variables.get(type);
    if (name === undefined) {
      name = `t${this.variables.size}_${type.name.replace(/[^\w$]+/g, '_')}`;
      this.variables.set(type, name);
      this.building.add(type);
      const expression = type.opaque
        ? `struct([], { name: ${quote(type.name.split(' ')[1])} })`
        : type.kind === 'enum'
          ? this.enumExpression(type)
          : this.aggregateExpression(type, type.name);
      this.building.delete(type);
      this.order.push([name, expression]);
    }
    return name;
  }

  // The expression that builds `type`, as a value (not a member).
  expression(type, where) {
    if (isPrimitive(type)) return quote(type.name);
    if (type.kind === 'string') return quote('char*');
    if (isNamedTag(type) || (type.opaque && AGGREGATE.has(type.kind))) {
      if (this.building.has(type)) throw unsupported(where, `'${type.name}' holds itself by value`);
      return this.variable(type);
    }
    switch (type.kind) {
      case 'pointer':
        return this.pointerExpression(type, where);
      case 'array':
        if (type.align !== type.element.align || type.zeroLength) {
          throw unsupported(
            where,
            `'${type.name}' is ${type.zeroLength ? 'a zero-length array' : 'a vector or a type the layer holds as bytes'}`,
          );
        }
        return `array(${this.expression(type.element, where)}, ${type.length})`;
      case 'struct':
      case 'union':
        return this.aggregateExpression(type, where);
      case 'enum':
        return this.enumExpression(type);
      default:
        throw unsupported(
          where,
          `'${type.name}' is ${primitiveBase(type) ? 'an aligned typedef' : `of kind ${type.kind}`}`,
        );
    }
  }

  pointerExpression(type, where) {
    const target = type.target;
    if (target.kind === 'void' && !target.unlaid) return quote('void*');
    if (target.opaque && target.kind === 'enum') return quote('void*');
    if (isNamedTag(target) || (target.opaque && AGGREGATE.has(target.kind))) {
      return `pointer(() => ${this.variable(target)})`;
    }
    if (target.opaque || target.unlaid) return quote('void*');
    return `pointer(${this.expression(target, where)})`;
  }

  // A member: aligned typedefs and byte types need a member's own alignment.
  // `last` says whether nothing follows it in its aggregate (a union's
  // members all count as last).
  memberExpression(member, where, last) {
    const { type } = member;
    let base;
    let align = member.align || 0;
    const basePrimitive = !isPrimitive(type) && primitiveBase(type);
    if (type.kind === 'array' && type.zeroLength && member.bitWidth === undefined) {
      // GNU's zero-length array: array(T, 0) lays out the same where
      // nothing follows it.
      if (!last) throw unsupported(where, `'${type.name}' is a zero-length array with members after it`);
      base = `array(${this.expression(type.element, where)}, 0)`;
      if (type.align > type.element.align) align = Math.max(align, type.align);
    } else if (basePrimitive) {
      if (type.align < basePrimitive.align) throw unsupported(where, `its type '${type.name}' lowers the alignment`);
      base = quote(basePrimitive.name);
      if (type.align > basePrimitive.align) align = Math.max(align, type.align);
    } else if (type.kind === 'array' && type.align !== type.element.align && !type.zeroLength) {
      base = `array(${this.expression(type.element, where)}, ${type.length})`;
      if (type.align < type.element.align) throw unsupported(where, `its type '${type.name}' lowers the alignment`);
      align = Math.max(align, type.align);
    } else if (
      AGGREGATE.has(type.kind) &&
      !isNamedTag(type) &&
      !type.anonymous &&
      type[RECIPE] &&
      type.align !== type[RECIPE].options.align &&
      !this.types[type.name]
    ) {
      throw unsupported(where, `its type '${type.name}' is an aligned typedef of a struct`);
    } else {
      base = this.expression(type, where);
    }
    let expression = member.bitWidth === undefined ? base : `bits(${base}, ${member.bitWidth})`;
    if (member.packed) expression = `packed(${expression})`;
    if (align) expression = `aligned(${expression}, ${align})`;
    return expression;
  }

  aggregateExpression(type, where) {
    const recipe = type[RECIPE];
    if (!recipe) throw unsupported(where, `'${type.name}' is an aligned typedef of a struct`);
    const members = recipe.members.map((member, i) => {
      const path = `${where}.${member.name === null ? `<member ${i}>` : member.name}`;
      const last = type.kind === 'union' || i === recipe.members.length - 1;
      return `[${member.name === null ? 'null' : quote(member.name)}, ${this.memberExpression(member, path, last)}]`;
    });
    const { name, pack, packed, align, bitfields } = recipe.options;
    const options = [];
    if (name !== undefined) options.push(`name: ${quote(name)}`);
    if (pack !== undefined) options.push(`pack: ${pack}`);
    if (packed) options.push('packed: true');
    if (align !== undefined) options.push(`align: ${align}`);
    options.push(`bitfields: ${quote(bitfields)}`);
    return `${type.kind}([\n  ${members.join(',\n  ')},\n], { ${options.join(', ')} })`;
  }

  enumExpression(type) {
    const values = Object.entries(type.values).map(([name, value]) => `${key(name)}: ${literal(value)}`);
    const options = [`base: ${quote(type.base.name)}`];
    if (!type.anonymous && /^enum [\w$]+$/.test(type.name)) options.unshift(`name: ${quote(type.name.slice(5))}`);
    return `enumType({ __proto__: null, ${values.join(', ')} }, { ${options.join(', ')} })`;
  }
}

// The edit distance of two names (insertions, deletions, substitutions).
function distance(a, b) {
  let row = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const next = [i];
    for (let j = 1; j <= b.length; j++) {
      next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    row = next;
  }
  return row[b.length];
}

// The declared name a missing `name` most likely meant, or undefined: the
// same name with or without a tag, else the nearest by spelling.
function nearestName(types, name) {
  const bare = name.replace(/^(?:struct|union|enum)\s+/, '');
  for (const candidate of [`struct ${bare}`, `union ${bare}`, `enum ${bare}`, bare]) {
    if (candidate !== name && Object.hasOwn(types, candidate)) return candidate;
  }
  const limit = Math.max(1, Math.floor(bare.length / 3));
  let best;
  let bestDistance = limit + 1;
  for (const candidate of Object.keys(types)) {
    if (Math.abs(candidate.length - name.length) > limit) continue;
    const d = distance(name, candidate);
    if (d < bestDistance || (d === bestDistance && candidate < best)) {
      best = candidate;
      bestDistance = d;
    }
  }
  return best;
}

// The names `keep` asks for, with the enum constants of kept enums.
function selectNames(types, keep) {
  if (keep.length === 0) return Object.keys(types);
  const names = [];
  for (const name of keep) {
    // `skipped` is the result's own, not a declared name.
    if (!Object.prototype.propertyIsEnumerable.call(types, name)) {
      const skipped = (types.skipped || []).find((entry) => entry.name === name);
      if (skipped) throw new GenerateError(`bytewell-cdef: '${name}' is declared, but ${skipped.message}`);
      const near = nearestName(types, name);
      const hint = near === undefined ? '' : `; did you mean '${near}'?`;
      throw new GenerateError(`bytewell-cdef: '${name}' is not declared in the headers${hint}`);
    }
    names.push(name);
  }
  return names;
}

// { cjs, esm, dts } for the kept names of a cdef result; `made` says what
// the module was made from and for ({ from, compiler, platform }).
function generate(types, keep, made) {
  const names = selectNames(types, keep);
  const generator = new Generator(types, []);
  const skipped = [];
  for (const name of names) {
    try {
      generator.keep(name);
    } catch (error) {
      if (keep.length) throw error;
      skipped.push(`${name} (${error.message.replace(/^bytewell-cdef: [^:]*: /, '')})`);
    }
  }
  const header = [
    `// Generated by bytewell-cdef from ${quote(made.from)} with ${quote(made.compiler)} for ${quote(made.platform)}.`,
    '// Layouts are those of that platform; the module checks them when it loads. Do not edit.',
    ...skipped.map((line) => `// Left out: ${quote(line)}`),
  ];
  const body = [];
  for (const [variable, expression] of generator.order) body.push(`const ${variable} = ${expression};`);
  const entries = generator.exports.map(
    (entry) => `  ${key(entry.name)}: ${entry.constant === undefined ? entry.expression : literal(entry.constant)},`,
  );
  // A typedef of a primitive ('long') is checked too: its size is the platform's.
  const expected = generator.exports
    .filter((entry) => entry.type)
    .map((entry) => `  [${quote(entry.name)}, ${entry.type.size}, ${entry.type.align}],`);
  const check = [
    'const expected = [',
    ...expected,
    '];',
    'for (const [name, size, align] of expected) {',
    '  const type = types[name];',
    '  if (type.size !== size || type.align !== align) {',
    `    const error = new Error(${quote(`${made.moduleName}: made for ${made.platform}, where `)} + \`\${name} is \${size} bytes aligned to \${align}; \` +`,
    made.target === undefined
      ? `      \`here (\${process.platform}-\${process.arch}) it is \${type.size} aligned to \${type.align}: generate the module again on this platform\`);`
      : `      \`this bytewell lays it out as \${type.size} aligned to \${type.align}: generate the module again with it\`);`,
    "    throw Object.defineProperty(error, 'code', { value: 'ERR_BYTEWELL_LAYOUT_TARGET', writable: true, configurable: true });",
    '  }',
    '}',
  ];
  const shared = [...body, 'const types = {', '  __proto__: null,', ...entries, '};', ...check];
  const imports = 'struct, union, array, pointer, bits, aligned, packed, enumType, typeOf';
  // A module for another target lays its types out for that target, on
  // any host.
  const context = made.target === undefined ? '' : `.createLayout({ target: ${quote(made.target)} })`;
  const cjs = [
    ...header,
    "'use strict';",
    `const { ${imports} } = require('bytewell/layout')${context};`,
    '',
    ...shared,
    'module.exports = types;',
    '',
  ].join('\n');
  const esm = [
    ...header,
    "import layout from 'bytewell/layout';",
    '',
    `const { ${imports} } = layout${context};`,
    ...shared,
    'export default types;',
    '',
  ].join('\n');
  const dts = declarations(generator, header);
  return { cjs, esm, dts, skipped };
}

// ------------------------------------------------------------ TypeScript

function declarations(generator, header) {
  const interfaces = new Map(); // aggregate type -> interface base name
  const lines = [];
  let anonymous = 0;
  const nameOf = (type) => {
    let name = interfaces.get(type);
    if (name === undefined) {
      const kind = type.kind === 'union' ? 'Union' : 'Struct';
      name = type.anonymous
        ? `${kind}${anonymous++}`
        : `${kind}_${type.name.replace(/^(struct|union) /, '').replace(/[^\w$]+/g, '_')}`;
      interfaces.set(type, name);
      const fields = (mode) =>
        type.leaves.map(
          ({ name: field, type: fieldType, bitfield }) =>
            `  ${field}${mode === 'Input' || (mode === 'Value' && type.kind === 'union') ? '?' : ''}: ${tsType(fieldType, mode, bitfield !== null)};`,
        );
      // A view's property reads one type and takes another (a number for a
      // 64-bit field, a string for a char array, a plain object for a struct).
      const accessors = () =>
        type.leaves.flatMap(({ name: field, type: fieldType, bitfield }) => {
          const read = tsType(fieldType, 'View', bitfield !== null);
          const taken = tsType(fieldType, 'Input', bitfield !== null);
          return read === taken
            ? [`  ${field}: ${read};`]
            : [`  get ${field}(): ${read};`, `  set ${field}(value: ${taken});`];
        });
      lines.push(`interface ${name}View {`, ...accessors(), '}');
      lines.push(`interface ${name}Value {`, ...fields('Value'), '}');
      lines.push(`interface ${name}Input {`, ...fields('Input'), '}');
    }
    return name;
  };
  const integer = (type, mode) => {
    const wide = type.access.set === null;
    if (type.kind === 'enum') {
      const values = Object.values(type.values).map(literal);
      const union =
        values.length && values.length <= 64 ? [...new Set(values)].join(' | ') : wide ? 'bigint' : 'EnumNumber';
      return mode === 'Input'
        ? `${union} | ${
            Object.keys(type.values)
              .map((k) => quote(k))
              .join(' | ') || 'number'
          }`
        : union;
    }
    if (wide) return mode === 'Input' ? 'bigint | number' : 'bigint';
    return 'number';
  };
  const tsType = (type, mode, bits) => {
    switch (type.kind) {
      case 'int':
        return integer(type, mode);
      case 'enum':
        return integer(type, mode);
      case 'bool':
        return 'boolean';
      case 'float':
        return 'number';
      case 'string':
        return mode === 'Input' ? 'string | PointerInput' : 'string | null';
      case 'object':
        return mode === 'Input' ? 'object | null' : 'object | undefined';
      case 'pointer': {
        if (mode === 'Input') return 'PointerInput';
        const target = type.target;
        if (target.kind === 'void' || target.opaque) return 'VoidView | null';
        if (AGGREGATE.has(target.kind)) return `${nameOf(target)}View | null`;
        return `Elements<${tsType(target, 'View')}> | null`;
      }
      case 'array': {
        // 'View' is the array as a view's property, 'Whole' as view() gives it.
        const element = type.element;
        const isChar = element.elements === 'text';
        if ((mode === 'Value' || mode === 'View') && isChar) return 'string';
        if (mode === 'Input') return `${isChar ? 'string | ' : ''}ArrayLike<${tsType(element, 'Input')} | undefined>`;
        if (mode === 'Value') return `${tsType(element, 'Value')}[]`;
        const typed = element.access === null ? null : element.access.TypedArray;
        return typed !== null && type.align === element.align ? typed.name : `Elements<${tsType(element, 'View')}>`;
      }
      case 'struct':
      case 'union':
        return `${nameOf(type)}${mode}`;
      default:
        return bits ? 'number' : 'never';
    }
  };
  const entries = [];
  for (const entry of generator.exports) {
    if (entry.constant !== undefined) {
      entries.push(`  readonly ${quote(entry.name)}: ${literal(entry.constant)};`);
      continue;
    }
    const type = entry.type;
    const forms = ['Value', 'View', 'Input', 'View'].map((mode, i) => {
      if (AGGREGATE.has(type.kind))
        return i === 2 ? `${nameOf(type)}Input | ${nameOf(type)}View` : `${nameOf(type)}${mode}`;
      if (i === 3) return type.kind === 'array' ? tsType(type, 'Whole') : `Elements<${tsType(type, 'View')}>`;
      return tsType(type, mode === 'View' ? 'View' : mode);
    });
    entries.push(`  readonly ${quote(entry.name)}: Type<${forms.join(', ')}>;`);
  }
  return [
    ...header,
    "import type { Type, Elements, VoidView, PointerInput, EnumNumber } from 'bytewell/layout';",
    '',
    ...lines,
    '',
    'declare const types: {',
    ...entries,
    '};',
    'export = types;',
    '',
  ].join('\n');
}

module.exports = { generate, Type, quote, key };

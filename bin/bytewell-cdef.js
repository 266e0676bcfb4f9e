#!/usr/bin/env node
'use strict';
// bytewell-cdef: writes a module that builds the types of C headers with
// bytewell/layout's constructors, so that nothing is parsed and no
// compiler is needed at run time.
//
//   bytewell-cdef [options] <header or file>... [--] [name...] -o out.js
//
// Headers ('<pwd.h>', '"local.h"') and files come first, then the names to
// keep with all they need (none keeps everything), then -o. A C name
// ('struct tm', 'size_t') is a name, anything else a header or file; after
// '--' every argument is a name, and before it none is. It writes out.js
// (CommonJS), out.mjs (ES), out.d.ts and out.d.mts; for out.cjs, out.d.cts
// in place of out.d.ts. With --library LIB, the module has the headers'
// functions (those --functions globs match, else those of the headers
// named) and constants as well, called through koffi, as bind() gives them.
const { GenerateError } = require('../lib/layout/model/errors.js');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { preprocess, preprocessorOf, splitCommand } = require('../lib/layout/cdef/include.js');
const { cdef } = require('../lib/layout/cdef/index.js');
const { generate } = require('../lib/layout/cdef/generate.js');
const { parsed } = require('../lib/layout/bind/index.js');
const { generateBound } = require('../lib/layout/bind/generate.js');
const { hostAbi } = require('../lib/layout/model/host.js');

const USAGE = `usage: bytewell-cdef [-D NAME[=VALUE]] [-I DIR] [--bitfields sysv|arm64|ms] [--target T] [--cc CC]
                     [--timeout MS] [--max-output BYTES] [--library LIB [--functions GLOB]...]
                     <header or file>... [--] [name...] -o OUT.js`;
// A name to keep: an identifier, or a tag with its keyword.
const C_NAME = /^(?:(?:struct|union|enum)\s+)?[A-Za-z_$][\w$]*$/;
const HEADER = /\.(?:h|hh|hpp|hxx|H)$/;

function parseArguments(argv) {
  const options = { defines: [], includeDirs: [], inputs: [], names: [], out: null, functions: [] };
  // With '--', what comes before it is headers and files.
  const hasSeparator = argv.includes('--');
  let separated = false;
  const number = (i, flag) => {
    const text = value(i, flag);
    if (!/^[1-9][0-9]*$/.test(text))
      throw new GenerateError(`bytewell-cdef: ${flag} takes a whole number above 0\n${USAGE}`);
    return Number(text);
  };
  const value = (i, flag) => {
    if (i + 1 >= argv.length) throw new GenerateError(`bytewell-cdef: ${flag} needs a value\n${USAGE}`);
    return argv[i + 1];
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '-o') options.out = value(i++, arg);
    else if (arg === '--' && !separated) separated = true;
    else if (arg === '-D') options.defines.push(value(i++, arg));
    else if (arg.startsWith('-D')) options.defines.push(arg.slice(2));
    else if (arg === '-I') options.includeDirs.push(value(i++, arg));
    else if (arg.startsWith('-I')) options.includeDirs.push(arg.slice(2));
    else if (arg === '--bitfields') options.bitfields = value(i++, arg);
    else if (arg === '--cc') options.cc = value(i++, arg);
    else if (arg === '--target') options.target = value(i++, arg);
    else if (arg === '--timeout') options.timeout = number(i++, arg);
    else if (arg === '--max-output') options.maxOutput = number(i++, arg);
    else if (arg === '--library') options.library = value(i++, arg);
    else if (arg === '--functions') options.functions.push(value(i++, arg));
    else if (arg === '-h' || arg === '--help') options.help = true;
    else if (arg.startsWith('-')) throw new GenerateError(`bytewell-cdef: unknown option ${arg}\n${USAGE}`);
    else if (separated || (!hasSeparator && C_NAME.test(arg))) options.names.push(arg.replace(/\s+/, ' '));
    else if (HEADER.test(arg) && !fs.existsSync(arg)) {
      // Not a file here: most likely a system header without its brackets.
      throw new GenerateError(
        `bytewell-cdef: '${arg}' is not a file; for a system header write '<${arg}>' (quoted in the shell), ` +
          `for one of yours its path\n${USAGE}`,
      );
    } else if (hasSeparator || options.names.length === 0) options.inputs.push(arg);
    else throw new GenerateError(`bytewell-cdef: '${arg}' follows the names; headers and files come first\n${USAGE}`);
  }
  if (options.help) return options;
  if (options.functions.length && options.library === undefined) {
    throw new GenerateError(`bytewell-cdef: --functions needs --library\n${USAGE}`);
  }
  if (options.inputs.length === 0)
    throw new GenerateError(`bytewell-cdef: expected a header or a declaration file\n${USAGE}`);
  if (!options.out) throw new GenerateError(`bytewell-cdef: expected -o OUT.js\n${USAGE}`);
  if (!/\.c?js$/.test(options.out)) {
    const stem = options.out.replace(/(?:\.d)?\.[cm]?[jt]sx?$/, '');
    throw new GenerateError(
      `bytewell-cdef: -o takes a .js path (or .cjs), not '${options.out}': -o ${stem}.js writes ${stem}.js, ` +
        `${stem}.mjs, ${stem}.d.ts and ${stem}.d.mts\n${USAGE}`,
    );
  }
  return options;
}

function compilerName(cc) {
  const [command, ...args] = splitCommand(cc, 'bytewell-cdef');
  const result = spawnSync(command, [...args, '--version'], {
    encoding: 'utf8',
    timeout: 30000,
    killSignal: 'SIGKILL',
    maxBuffer: 1 << 20,
  });
  return result.status === 0 ? result.stdout.split(/\r?\n/)[0].trim() : cc;
}

function main(argv) {
  const options = parseArguments(argv);
  if (options.help) {
    process.stdout.write(`${USAGE}\n`);
    return;
  }
  const { abi, foreign, cc } = preprocessorOf(options, 'bytewell-cdef');
  const text = preprocess(
    options.inputs,
    {
      cc: options.cc,
      defines: options.defines,
      includeDirs: options.includeDirs,
      target: options.target,
      timeout: options.timeout,
      maxOutput: options.maxOutput,
    },
    'bytewell-cdef',
  );
  const chosen = { target: options.target };
  if (options.bitfields !== undefined) chosen.bitfields = options.bitfields;
  const out = path.resolve(options.out);
  const commonjs = out.endsWith('.cjs');
  const base = out.replace(/\.c?js$/, '');
  // With --library, the functions and constants too, bound through koffi.
  const bound = options.library !== undefined;
  const types = bound ? parsed(text, chosen, 'bytewell-cdef') : cdef(text, chosen);
  const { cjs, esm, dts, skipped } = (bound ? generateBound : generate)(types, options.names, {
    library: options.library,
    functions: options.functions,
    host: hostAbi().name,
    from: options.inputs.map((input) => (/^[<"]/.test(input) ? input : path.basename(input))).join(' '),
    compiler: compilerName(cc),
    platform: foreign ? abi.name : `${process.platform}-${process.arch}`,
    target: foreign ? abi.name : undefined,
    moduleName: path.basename(out),
  });
  fs.writeFileSync(out, cjs);
  fs.writeFileSync(`${base}.mjs`, esm);
  fs.writeFileSync(`${base}${commonjs ? '.d.cts' : '.d.ts'}`, dts);
  fs.writeFileSync(
    `${base}.d.mts`,
    `import types = require(${JSON.stringify(`./${path.basename(out)}`)});\nexport default types;\n`,
  );
  if (skipped.length)
    process.stderr.write(
      `bytewell-cdef: left out ${skipped.length} names the constructors cannot build (listed in ${path.basename(out)})\n`,
    );
}

try {
  main(process.argv.slice(2));
} catch (error) {
  process.stderr.write(`${error instanceof SyntaxError ? `bytewell-cdef: ${error.message}` : error.message}\n`);
  process.exit(1);
}

'use strict';
// include(headers, options): the system C preprocessor's reading of
// headers, given to cdef. For development and build time: production code
// loads a module that bytewell-cdef generated instead.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { cdef } = require('./index.js');
const { abiOf, hostAbi } = require('../model/host.js');

const DEFAULT_CC = process.platform === 'win32' ? 'gcc' : 'cc';
const NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;
// Another target's own gcc, and the Debian package that has it.
const TARGET_COMPILERS = {
  'linux-arm64': ['aarch64-linux-gnu-gcc', 'gcc-aarch64-linux-gnu'],
  'linux-x64': ['x86_64-linux-gnu-gcc', 'gcc-x86-64-linux-gnu'],
  'win32-x64': ['x86_64-w64-mingw32-gcc', 'gcc-mingw-w64-x86-64'],
};

function listOf(value, what, operation) {
  if (value === undefined) return [];
  const list = Array.isArray(value) ? value : [value];
  for (const item of list) {
    if (typeof item !== 'string' || item === '')
      throw new TypeError(`${operation}: ${what} must be strings or an array of them`);
  }
  return list;
}

// '<pwd.h>', '"local.h"' or a file path, as an #include line.
function includeLine(header) {
  if (/^<[^<>\n]+>$/.test(header) || /^"[^"\n]+"$/.test(header)) return `#include ${header}`;
  if (/[\n"]/.test(header))
    throw new TypeError(`include: ${JSON.stringify(header)} is not a header name or a file path`);
  return `#include "${path.resolve(header)}"`;
}

function defineArguments(defines, operation) {
  if (defines === undefined) return [];
  if (Array.isArray(defines)) return listOf(defines, 'defines', operation).map((define) => `-D${define}`);
  if (defines === null || typeof defines !== 'object')
    throw new TypeError(`${operation}: defines must be an object or an array of strings`);
  return Object.entries(defines).map(([name, value]) => {
    if (!NAME.test(name)) throw new TypeError(`${operation}: defines: ${JSON.stringify(name)} is not a macro name`);
    if (value === true) return `-D${name}`;
    if (typeof value !== 'string' && typeof value !== 'number') {
      throw new TypeError(`${operation}: defines.${name} must be a string, a number or true`);
    }
    return `-D${name}=${value}`;
  });
}

// The preprocessor that options.cc and options.target choose: { abi (the
// target's record), foreign (another target than this platform), cc, and
// targetArguments }. Another target's headers take a preprocessor for it:
// clang, told the target, unless options.cc names one.
function preprocessorOf(options, operation) {
  const abi = abiOf(options.target, operation);
  const foreign = abi !== hostAbi();
  // Another target's: clang told the target, else that target's own gcc.
  const own = foreign && Object.hasOwn(TARGET_COMPILERS, abi.name) ? TARGET_COMPILERS[abi.name][0] : null;
  const crossGcc = foreign && options.cc === undefined && own !== null && !onPath('clang') && onPath(own);
  const { cc = foreign ? (crossGcc ? own : 'clang') : process.env.CC || DEFAULT_CC } = options;
  if (typeof cc !== 'string' || cc === '') throw new TypeError(`${operation}: cc must be a command name or path`);
  const targetArguments = foreign && options.cc === undefined && !crossGcc ? [`--target=${abi.triple}`] : [];
  return { abi, foreign, cc, targetArguments };
}

// Whether a command is on PATH (looked up once per process).
const found = new Map();
function onPath(command) {
  let known = found.get(command);
  if (known === undefined) {
    const extensions = process.platform === 'win32' ? ['.exe', '.cmd', ''] : [''];
    known = (process.env.PATH || '')
      .split(path.delimiter)
      .some((dir) => dir !== '' && extensions.some((extension) => isFile(path.join(dir, command + extension))));
    found.set(command, known);
  }
  return known;
}

function isFile(file) {
  try {
    return require('node:fs').statSync(file).isFile();
  } catch {
    return false;
  }
}

// The preprocessed text of the headers, with their macros (-dD).
function preprocess(headers, options = {}, operation = 'include') {
  const list = listOf(headers, 'headers', operation);
  if (list.length === 0) throw new TypeError(`${operation}: expected a header, a file path or an array of them`);
  if (options === null || typeof options !== 'object') throw new TypeError(`${operation}: options must be an object`);
  const { abi, foreign, cc, targetArguments } = preprocessorOf(options, operation);
  const { defines, includeDirs } = options;
  const args = [
    ...targetArguments,
    '-E',
    '-dD',
    ...defineArguments(defines, operation),
    ...listOf(includeDirs, 'includeDirs', operation).map((dir) => `-I${path.resolve(dir)}`),
    '-x',
    'c',
    '-',
  ];
  const source = `${list.map(includeLine).join('\n')}\n`;
  const result = spawnSync(cc, args, { input: source, encoding: 'utf8', maxBuffer: 1 << 30, windowsHide: true });
  if (result.error && result.error.code === 'ENOENT' && foreign && Object.hasOwn(TARGET_COMPILERS, abi.name)) {
    const [gcc, pkg] = TARGET_COMPILERS[abi.name];
    throw new Error(
      `${operation}: found no C preprocessor '${cc}' on this machine for ${abi.name}: install clang ` +
        `(Debian's clang) or ${gcc} (Debian's ${pkg}) and name it in options.cc or CC`,
    );
  }
  if (result.error && result.error.code === 'ENOENT') {
    throw new Error(
      `${operation}: found no C preprocessor '${cc}' on this machine (set options.cc or CC to one); ` +
        "where there is none, generate a module from the headers at build time with 'npx bytewell-cdef' and load that",
    );
  }
  if (result.error) throw new Error(`${operation}: ${cc} could not run: ${result.error.message}`);
  if (result.status !== 0) {
    // A system header given without its brackets is read as a missing file.
    const bare = list.find((header) => !/^[<"]/.test(header) && !fs.existsSync(path.resolve(header)));
    const hint =
      bare === undefined || path.isAbsolute(bare)
        ? ''
        : `\n'${bare}' is not a file; for a system header write '<${bare}>'`;
    throw new Error(`${operation}: ${cc} failed on ${list.join(', ')}:\n${(result.stderr || '').trim()}${hint}`);
  }
  return result.stdout;
}

function include(headers, options = {}) {
  const text = preprocess(headers, options);
  const chosen = {};
  if (options.bitfields !== undefined) chosen.bitfields = options.bitfields;
  if (options.target !== undefined) chosen.target = options.target;
  if (options.strict !== undefined) chosen.strict = options.strict;
  return cdef(text, chosen);
}

module.exports = { include, preprocess, preprocessorOf };

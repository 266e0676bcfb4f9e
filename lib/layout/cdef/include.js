'use strict';
// include(headers, options): the system C preprocessor's reading of
// headers, given to cdef. For development and build time: production code
// loads a module that bytewell-cdef generated instead.
const { LayoutTypeError, PreprocessError } = require('../model/errors.js');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { cdef } = require('./index.js');
const { abiOf, hostAbi } = require('../model/host.js');

const DEFAULT_CC = process.platform === 'win32' ? 'gcc' : 'cc';
const NAME = /^[A-Za-z_$][A-Za-z0-9_$]*$/;
// Another target's own gcc, and the Debian package that has it.
const TARGET_COMPILERS = {
  'linux-arm64': ['aarch64-linux-gnu-gcc', 'gcc-aarch64-linux-gnu'],
  'linux-x64': ['x86_64-linux-gnu-gcc', 'gcc-x86-64-linux-gnu'],
  'win32-x64': ['x86_64-w64-mingw32-gcc', 'gcc-mingw-w64-x86-64'],
};
const DEFAULT_TIMEOUT = 30000;
const DEFAULT_MAX_OUTPUT = 256 * 1024 * 1024;
// The longest string the engine makes, less a margin.
const MOST_OUTPUT = 2 ** 29 - 64;
const STDERR_LINES = 20;
// Control characters a -D value cannot carry to the compiler intact.
function hasControl(text) {
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 32 || c === 127) return true;
  }
  return false;
}

// A command with its arguments, split as a POSIX shell splits words:
// blanks separate, quotes and backslashes keep; no expansion, no shell.
function splitCommand(command, operation) {
  const words = [];
  let word = null;
  for (let i = 0; i < command.length; i++) {
    const c = command[i];
    if (c === ' ' || c === '\t' || c === '\n') {
      if (word !== null) words.push(word);
      word = null;
    } else if (c === "'") {
      const end = command.indexOf("'", i + 1);
      if (end < 0) throw new LayoutTypeError(`${operation}: cc ${JSON.stringify(command)} has an unclosed quote`);
      word = (word ?? '') + command.slice(i + 1, end);
      i = end;
    } else if (c === '"') {
      let j = i + 1;
      let text = '';
      for (; j < command.length && command[j] !== '"'; j++) {
        if (command[j] === '\\' && '"\\$`\n'.includes(command[j + 1] ?? '')) j++;
        text += command[j];
      }
      if (j >= command.length)
        throw new LayoutTypeError(`${operation}: cc ${JSON.stringify(command)} has an unclosed quote`);
      word = (word ?? '') + text;
      i = j;
    } else if (c === '\\' && i + 1 < command.length) {
      word = (word ?? '') + command[++i];
    } else {
      word = (word ?? '') + c;
    }
  }
  if (word !== null) words.push(word);
  if (words.length === 0) throw new LayoutTypeError(`${operation}: cc must be a command name or path`);
  return words;
}

// The first lines of a compiler's messages.
function firstLines(text) {
  const lines = text.trim().split('\n');
  const shown = lines.slice(0, STDERR_LINES).map((line) => (line.length > 400 ? `${line.slice(0, 400)}…` : line));
  if (lines.length > STDERR_LINES) shown.push(`(${lines.length - STDERR_LINES} more lines)`);
  return shown.join('\n');
}

function listOf(value, what, operation) {
  if (value === undefined) return [];
  const list = Array.isArray(value) ? value : [value];
  for (const item of list) {
    if (typeof item !== 'string' || item === '')
      throw new LayoutTypeError(`${operation}: ${what} must be strings or an array of them`);
  }
  return list;
}

// '<pwd.h>', '"local.h"' or a file path, as an #include line.
function includeLine(header, operation) {
  if (/^<[^<>\n]+>$/.test(header) || /^"[^"\n]+"$/.test(header)) return `#include ${header}`;
  if (/[\n\r"]/.test(header))
    throw new LayoutTypeError(`${operation}: ${JSON.stringify(header)} is not a header name or a file path`);
  return `#include "${path.resolve(header)}"`;
}

function defineArguments(defines, operation) {
  if (defines === undefined) return [];
  if (Array.isArray(defines)) {
    return listOf(defines, 'defines', operation).map((define) => {
      if (hasControl(define)) {
        throw new LayoutTypeError(`${operation}: defines: ${JSON.stringify(define)} holds a control character`);
      }
      return `-D${define}`;
    });
  }
  if (defines === null || typeof defines !== 'object')
    throw new LayoutTypeError(`${operation}: defines must be an object or an array of strings`);
  return Object.entries(defines).map(([name, value]) => {
    if (!NAME.test(name))
      throw new LayoutTypeError(`${operation}: defines: ${JSON.stringify(name)} is not a macro name`);
    if (value === true) return `-D${name}`;
    if (typeof value !== 'string' && typeof value !== 'number') {
      throw new LayoutTypeError(`${operation}: defines.${name} must be a string, a number or true`);
    }
    if (hasControl(String(value))) {
      throw new LayoutTypeError(
        `${operation}: defines.${name}: ${JSON.stringify(String(value))} holds a control character`,
      );
    }
    return `-D${name}=${value}`;
  });
}

// The preprocessor that options.cc and options.target choose: { abi (the
// target's record), foreign (another target than this platform), cc, and
// targetArguments }. cc may hold arguments ('ccache cc', 'gcc -m32'),
// split as a shell would; `command` is its words. Another target's headers take a preprocessor for it:
// clang, told the target, unless options.cc names one.
function preprocessorOf(options, operation) {
  const abi = abiOf(options.target, operation);
  const foreign = abi !== hostAbi();
  // Another target's: clang told the target, else that target's own gcc.
  const own = foreign && Object.hasOwn(TARGET_COMPILERS, abi.name) ? TARGET_COMPILERS[abi.name][0] : null;
  const crossGcc = foreign && options.cc === undefined && own !== null && !onPath('clang') && onPath(own);
  const { cc = foreign ? (crossGcc ? own : 'clang') : process.env.CC || DEFAULT_CC } = options;
  if (typeof cc !== 'string' || cc === '') throw new LayoutTypeError(`${operation}: cc must be a command name or path`);
  const targetArguments = foreign && options.cc === undefined && !crossGcc ? [`--target=${abi.triple}`] : [];
  return { abi, foreign, cc, command: splitCommand(cc, operation), targetArguments };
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
  if (list.length === 0) throw new LayoutTypeError(`${operation}: expected a header, a file path or an array of them`);
  if (options === null || typeof options !== 'object')
    throw new LayoutTypeError(`${operation}: options must be an object`);
  const { abi, foreign, cc, command, targetArguments } = preprocessorOf(options, operation);
  const { defines, includeDirs, timeout = DEFAULT_TIMEOUT, maxOutput = DEFAULT_MAX_OUTPUT } = options;
  if (!(Number.isSafeInteger(timeout) && timeout > 0)) {
    throw new LayoutTypeError(`${operation}: timeout must be a number of milliseconds above 0`);
  }
  if (!(Number.isSafeInteger(maxOutput) && maxOutput > 0 && maxOutput <= MOST_OUTPUT)) {
    throw new LayoutTypeError(`${operation}: maxOutput must be a number of bytes from 1 to ${MOST_OUTPUT}`);
  }
  const args = [
    ...command.slice(1),
    ...targetArguments,
    '-E',
    '-dD',
    ...defineArguments(defines, operation),
    ...listOf(includeDirs, 'includeDirs', operation).map((dir) => `-I${path.resolve(dir)}`),
    '-x',
    'c',
    '-',
  ];
  const source = `${list.map((header) => includeLine(header, operation)).join('\n')}\n`;
  const result = spawnSync(command[0], args, {
    input: source,
    maxBuffer: maxOutput,
    timeout,
    killSignal: 'SIGKILL',
    windowsHide: true,
  });
  const on = list.join(', ');
  if (result.error?.code === 'ETIMEDOUT') {
    throw new PreprocessError(`${operation}: ${cc} did not finish on ${on} within ${timeout} ms (options.timeout)`);
  }
  if (result.error?.code === 'ENOBUFS') {
    throw new PreprocessError(
      `${operation}: ${cc} gave more than ${maxOutput} bytes of output on ${on} (options.maxOutput)`,
    );
  }
  if (result.error && result.error.code === 'ENOENT' && foreign && Object.hasOwn(TARGET_COMPILERS, abi.name)) {
    const [gcc, pkg] = TARGET_COMPILERS[abi.name];
    throw new PreprocessError(
      `${operation}: found no C preprocessor '${cc}' on this machine for ${abi.name}: install clang ` +
        `(Debian's clang) or ${gcc} (Debian's ${pkg}) and name it in options.cc or CC`,
    );
  }
  if (result.error && result.error.code === 'ENOENT') {
    throw new PreprocessError(
      `${operation}: found no C preprocessor '${cc}' on this machine (set options.cc or CC to one); ` +
        "where there is none, generate a module from the headers at build time with 'npx bytewell-cdef' and load that",
    );
  }
  if (result.error) throw new PreprocessError(`${operation}: ${cc} could not run: ${result.error.message}`);
  if (result.status !== 0) {
    const stderr = result.stderr ? result.stderr.toString('utf8') : '';
    // A system header given without its brackets is read as a missing file.
    const bare = list.find((header) => !/^[<"]/.test(header) && !fs.existsSync(path.resolve(header)));
    const hint =
      bare === undefined || path.isAbsolute(bare)
        ? ''
        : `\n'${bare}' is not a file; for a system header write '<${bare}>'`;
    throw new PreprocessError(`${operation}: ${cc} failed on ${on}:\n${firstLines(stderr)}${hint}`);
  }
  return result.stdout.toString('utf8');
}

function include(headers, options = {}) {
  const text = preprocess(headers, options);
  const chosen = {};
  if (options.bitfields !== undefined) chosen.bitfields = options.bitfields;
  if (options.target !== undefined) chosen.target = options.target;
  if (options.strict !== undefined) chosen.strict = options.strict;
  return cdef(text, chosen);
}

module.exports = { include, preprocess, preprocessorOf, splitCommand };

'use strict';
// The documentation is real: every `js` block of README.md and docs/*.md runs
// in a child node from the package root (so that require('bytewell') names
// this package), after its file's prelude if the file has one (a block that
// starts with "// prelude"); ES module blocks run on their own. Every
// relative link must name a file that exists and, for a Markdown file, a
// heading in it.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const docsDir = path.join(root, 'docs');
const pages = [
  'README.md',
  ...fs
    .readdirSync(docsDir)
    .filter((name) => name.endsWith('.md'))
    .sort()
    .map((name) => `docs/${name}`),
];
const textOf = (page) => fs.readFileSync(path.join(root, page), 'utf8');

function jsBlocks(text) {
  const blocks = [];
  const fence = /^```js\n([\s\S]*?)^```$/gm;
  for (const match of text.matchAll(fence)) {
    const line = text.slice(0, match.index).split('\n').length;
    blocks.push({ line, code: match[1] });
  }
  return blocks;
}

// The text outside fenced blocks, line for line (fenced lines left empty).
function prose(text) {
  let fenced = false;
  return text.split('\n').map((line) => {
    if (/^```/.test(line)) {
      fenced = !fenced;
      return '';
    }
    return fenced ? '' : line;
  });
}

// Anchors as the usual Markdown renderers make them from headings: lower
// case, punctuation dropped, spaces to hyphens, repeats numbered.
function anchorsOf(text) {
  const anchors = new Set();
  const seen = new Map();
  for (const line of prose(text)) {
    const heading = /^#{1,6}\s+(.*?)\s*#*\s*$/.exec(line);
    if (!heading) continue;
    const slug = heading[1]
      .toLowerCase()
      .replace(/[^\p{L}\p{N}\s_-]/gu, '')
      .replace(/\s/g, '-');
    const count = seen.get(slug) || 0;
    seen.set(slug, count + 1);
    anchors.add(count === 0 ? slug : `${slug}-${count}`);
  }
  return anchors;
}

function relativeLinks(text) {
  const links = [];
  prose(text).forEach((line, index) => {
    for (const match of line.matchAll(/\]\(([^)\s]+)\)/g)) {
      if (!/^[a-z][a-z0-9+.-]*:/i.test(match[1])) links.push({ line: index + 1, target: match[1] });
    }
  });
  return links;
}

function run(args) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, args, { cwd: root, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.setEncoding('utf8').on('data', (chunk) => {
      output += chunk;
    });
    child.stderr.setEncoding('utf8').on('data', (chunk) => {
      output += chunk;
    });
    const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, output });
    });
  });
}

const isPrelude = (block) => block.code.startsWith('// prelude');
// A block that loads a library with RTLD_DEEPBIND, which a process with
// AddressSanitizer loaded refuses: the sanitizer run leaves it out.
const needsDeepBinding = (block) => block.code.startsWith('// deep binding');
const sanitizerRun = Boolean(process.env.BYTEWELL_SANITIZER_RUN);
// A block that resizes an ArrayBuffer, which Node 18 cannot.
const needsResizable = (block) => /\.resize\(/.test(block.code) && typeof ArrayBuffer.prototype.resize !== 'function';

test('the function reference has a prelude and examples', () => {
  const blocks = jsBlocks(textOf('docs/functions.md'));
  assert.ok(blocks.some(isPrelude), 'a js block starting with "// prelude"');
  assert.ok(blocks.length > 10);
});

test('every export appears in an example', () => {
  const examples = pages
    .flatMap((page) => jsBlocks(textOf(page)))
    .filter((b) => !isPrelude(b))
    .map((b) => b.code)
    .join('\n');
  for (const name of Object.keys(require('../..'))) {
    assert.match(examples, new RegExp(`\\b${name.replace('$', '\\$')}\\b`), name);
  }
});

test('every relative link names an existing file and heading', () => {
  const broken = [];
  for (const page of pages) {
    for (const { line, target } of relativeLinks(textOf(page))) {
      const [file, anchor] = target.split('#');
      const resolved = file ? path.join(root, path.dirname(page), file) : path.join(root, page);
      if (!fs.existsSync(resolved)) {
        broken.push(`${page}:${line}: ${target}: no such file`);
      } else if (
        anchor !== undefined &&
        resolved.endsWith('.md') &&
        !anchorsOf(fs.readFileSync(resolved, 'utf8')).has(anchor)
      ) {
        broken.push(`${page}:${line}: ${target}: no such heading`);
      }
    }
  }
  assert.deepStrictEqual(broken, []);
});

for (const page of pages) {
  const blocks = jsBlocks(textOf(page));
  const prelude = blocks.find(isPrelude);
  for (const block of blocks) {
    if (block === prelude) continue;
    const esm = /^import /m.test(block.code);
    const skip =
      sanitizerRun && needsDeepBinding(block)
        ? 'the sanitizer runtime refuses RTLD_DEEPBIND'
        : needsResizable(block)
          ? 'this Node has no resizable ArrayBuffer'
          : false;
    test(`${page} line ${block.line} runs`, { skip }, async () => {
      const args = esm
        ? ['--input-type=module', '-e', block.code]
        : ['-e', prelude ? `${prelude.code}\n{\n${block.code}\n}` : block.code];
      const result = await run(args);
      assert.ok(
        result.code === 0 && result.signal === null,
        `the example at ${page}:${block.line} failed (code ${result.code}, signal ${result.signal}):\n${result.output}`,
      );
    });
  }
}

'use strict';
// The README's JavaScript examples are real: each `js` block runs in a child
// node, after the prelude block (ES module blocks on their own), from the
// package root so that require('bytewell') names this package.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');

const root = path.join(__dirname, '..');
const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');

function jsBlocks(text) {
  const blocks = [];
  const fence = /^```js\n([\s\S]*?)^```$/gm;
  for (let match; (match = fence.exec(text)) !== null;) {
    const line = text.slice(0, match.index).split('\n').length;
    blocks.push({ line, code: match[1] });
  }
  return blocks;
}

function run(args) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, args, { cwd: root, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.setEncoding('utf8').on('data', (chunk) => { output += chunk; });
    child.stderr.setEncoding('utf8').on('data', (chunk) => { output += chunk; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, output });
    });
  });
}

const blocks = jsBlocks(readme);
const prelude = blocks.find((b) => b.code.startsWith('// prelude'));

test('the README has a prelude and examples', () => {
  assert.ok(prelude, 'a js block starting with "// prelude"');
  assert.ok(blocks.length > 10);
});

test('every export appears in a README example', () => {
  const examples = blocks.filter((b) => b !== prelude).map((b) => b.code).join('\n');
  for (const name of Object.keys(require('..'))) {
    assert.match(examples, new RegExp(`\\b${name.replace('$', '\\$')}\\b`), name);
  }
});

for (const block of blocks) {
  if (block === prelude) continue;
  const esm = /^import /m.test(block.code);
  test(`README.md line ${block.line} runs`, async () => {
    const args = esm
      ? ['--input-type=module', '-e', block.code]
      : ['-e', `${prelude.code}\n{\n${block.code}\n}`];
    const result = await run(args);
    assert.ok(result.code === 0 && result.signal === null,
      `the example at README.md:${block.line} failed (code ${result.code}, signal ${result.signal}):\n${result.output}`);
  });
}

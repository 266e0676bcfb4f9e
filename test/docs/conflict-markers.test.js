'use strict';
// scripts/check-conflicts.js (part of `npm run check`): a merge-conflict
// marker in any tracked file fails it, naming the file and line; heading
// underlines, untracked files and this checkout pass.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const script = path.join(root, 'scripts', 'check-conflicts.js');
const git = spawnSync('git', ['--version']).status === 0;
const [lt, eq, gt, bar] = ['<', '=', '>', '|'].map((c) => c.repeat(7));

const check = (dir) => spawnSync(process.execPath, [script, dir], { encoding: 'utf8' });

function repository(t, files, untracked = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-conflicts-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const run = (...args) => assert.strictEqual(spawnSync('git', args, { cwd: dir }).status, 0, args.join(' '));
  run('init', '-q');
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  }
  run('add', '.');
  for (const [name, text] of Object.entries(untracked)) fs.writeFileSync(path.join(dir, name), text);
  return dir;
}

const CASES = [
  {
    name: 'a whole conflict in a doc',
    files: { 'docs/a.md': `# A\n\n${lt} HEAD\nstring\n${eq}\nInt8Array\n${gt} other\n` },
    found: [`docs/a.md:3: ${lt} HEAD`, `docs/a.md:5: ${eq}`, `docs/a.md:7: ${gt} other`],
  },
  {
    name: 'a diff3 base marker',
    files: { 'lib/x.js': `a;\n${bar} base\nb;\n` },
    found: [`lib/x.js:2: ${bar} base`],
  },
  {
    name: 'a bare closing marker after a lone middle',
    files: { 'x.txt': `one\n${eq}\ntwo\n${gt}\n` },
    found: [`x.txt:2: ${eq}`, `x.txt:4: ${gt}`],
  },
  { name: 'CRLF lines', files: { 'w.txt': `a\r\n${lt} HEAD\r\n` }, found: [`w.txt:2: ${lt} HEAD`] },
  { name: 'a heading underline', files: { 'README.md': `Title\n${eq}\n\ntext\n` }, found: [] },
  { name: 'markers not at the start of a line', files: { 'q.md': `text ${lt} HEAD\n  ${gt} x\n` }, found: [] },
  { name: 'eight of them', files: { 'r.md': `${lt}<\n${gt}>\n` }, found: [] },
  { name: 'a binary file', files: { 'b.bin': Buffer.from(`\0${lt} HEAD\n`) }, found: [] },
];

for (const { name, files, found } of CASES) {
  test(`conflict markers: ${name}`, { skip: !git && 'no git here' }, (t) => {
    const result = check(repository(t, files));
    if (found.length === 0) {
      assert.strictEqual(result.status, 0, result.stderr);
      return;
    }
    assert.strictEqual(result.status, 1);
    assert.deepStrictEqual(result.stderr.trim().split('\n').slice(1), found);
  });
}

test('conflict markers: only tracked files count', { skip: !git && 'no git here' }, (t) => {
  const result = check(repository(t, { 'a.md': 'fine\n' }, { 'scratch.md': `${lt} HEAD\n` }));
  assert.strictEqual(result.status, 0, result.stderr);
});

test('conflict markers: none in this checkout, and npm run check runs the check', {
  skip: !git && 'no git here',
}, () => {
  const result = check(root);
  assert.strictEqual(result.status, 0, result.stderr);
  assert.match(require('../../package.json').scripts.check, /scripts\/check-conflicts\.js/);
});

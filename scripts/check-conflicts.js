'use strict';
// Fails when a tracked file holds a merge-conflict marker: a line that
// starts with seven '<', '>' or '|' (followed by a space or nothing), or a
// line of exactly seven '=' with a '>' marker after it (a lone one may be a
// heading's underline). Checks the checkout given as the argument, else
// this one.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(process.argv[2] || path.join(__dirname, '..'));
// Built from repeats so that this file is not a finding of its own.
const OPEN = new RegExp(`^(?:${['<', '\\|', '>'].map((c) => `${c}{7}`).join('|')})(?: |$)`);
const CLOSE = new RegExp(`^${'>'.repeat(7)}(?: |$)`);
const MIDDLE = new RegExp(`^${'='.repeat(7)}$`);

const listed = spawnSync('git', ['ls-files', '-z'], { cwd: root, encoding: 'utf8', maxBuffer: 1 << 28 });
if (listed.error || listed.status !== 0) {
  console.error(`check-conflicts: git ls-files failed in ${root}: ${listed.error?.message || listed.stderr.trim()}`);
  process.exit(1);
}
const findings = [];
const files = listed.stdout.split('\0').filter(Boolean);
for (const file of files) {
  let bytes;
  try {
    bytes = fs.readFileSync(path.join(root, file));
  } catch {
    continue; // deleted in the work tree, or a submodule
  }
  if (bytes.includes(0)) continue; // binary
  const lines = bytes.toString('utf8').split(/\r?\n/);
  let middle = null;
  lines.forEach((line, i) => {
    if (MIDDLE.test(line)) middle ??= i;
    else if (OPEN.test(line)) {
      if (CLOSE.test(line) && middle !== null) findings.push(`${file}:${middle + 1}: ${'='.repeat(7)}`);
      middle = null;
      findings.push(`${file}:${i + 1}: ${line.slice(0, 60)}`);
    }
  });
}
if (findings.length) {
  console.error(`check-conflicts: merge-conflict markers in tracked files:\n${findings.join('\n')}`);
  process.exit(1);
}
console.log(`check-conflicts: ${files.length} tracked files, no conflict markers`);

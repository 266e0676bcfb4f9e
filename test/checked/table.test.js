'use strict';
// Each checked function is compiled from its row on its own; where the host
// forbids code generation from strings, one closure serves every row. That
// path runs here: the mistakes, the attacks and the equivalence runs of
// checked mode, under --disallow-code-generation-from-strings.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runNode, assertCleanExit } = require('../support/child');

const linux = process.platform === 'linux' && ['x64', 'arm64'].includes(process.arch);
const onLinux = { skip: !linux && 'the cases are made in pages from Linux mmap and malloc' };
const NO_CODE_FROM_STRINGS = ['--disallow-code-generation-from-strings', '--expose-gc'];
const RAW = { BYTEWELL_CHECKED: '' };

function program(name) {
  return path.join(__dirname, '..', 'programs', name);
}

test(
  'with no code generation from strings, checked mode raises every mistake and attack as it does with it',
  onLinux,
  async () => {
    const runs = [
      { file: program('checked-mistakes.js'), args: ['checked'] },
      { file: program('checked-attacks.js'), args: ['checked'] },
    ];
    for (const run of runs) {
      const withCode = await runNode({ ...run, flags: ['--expose-gc'], env: RAW });
      const without = await runNode({ ...run, flags: NO_CODE_FROM_STRINGS, env: RAW });
      assertCleanExit(withCode, path.basename(run.file));
      assertCleanExit(without, `${path.basename(run.file)} with no code generation from strings`);
      assert.strictEqual(without.stdout, withCode.stdout, path.basename(run.file));
    }
  },
);

test(
  'with no code generation from strings, checked and raw results are identical over random valid calls',
  onLinux,
  async () => {
    const result = await runNode({
      file: program('checked-equivalence.js'),
      args: ['2000', '1500'],
      flags: NO_CODE_FROM_STRINGS,
      env: RAW,
    });
    assertCleanExit(result, 'checked-equivalence with no code generation from strings');
    assert.match(result.stdout, /^Buffer: 2000$/m);
    assert.match(result.stdout, /^malloc, by address: 1500$/m);
  },
);

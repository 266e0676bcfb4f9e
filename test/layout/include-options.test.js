'use strict';
// include()'s limits and its compiler command: a compiler that never ends
// or writes without end is stopped with a message naming it and the
// header; cc may carry arguments, split as a shell splits them; defines
// with control characters are refused; a failing compiler's messages are
// cut to their first lines.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { include } = require('../../lib/layout');
const { splitCommand } = require('../../lib/layout/cdef/include.js');

const cc = spawnSync('cc', ['--version']).status === 0;
const skip = process.platform === 'win32' ? 'the stand-in compilers are shell scripts' : !cc && 'no cc here';

function script(t, body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-cc-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'stand-in cc');
  fs.writeFileSync(file, `#!/bin/sh\n${body}\n`);
  fs.chmodSync(file, 0o755);
  return { dir, file, quoted: `'${file}'` };
}

test('a compiler that never ends, or never stops writing, is stopped', { skip }, (t) => {
  const hangs = script(t, 'exec sleep 600');
  assert.throws(() => include('<stddef.h>', { cc: hangs.quoted, timeout: 300 }), {
    name: 'Error',
    message: `include: ${hangs.quoted} did not finish on <stddef.h> within 300 ms (options.timeout)`,
  });
  const floods = script(t, 'exec yes "int x;"');
  assert.throws(() => include('<stddef.h>', { cc: floods.quoted, maxOutput: 4096 }), {
    name: 'Error',
    message: `include: ${floods.quoted} gave more than 4096 bytes of output on <stddef.h> (options.maxOutput)`,
  });
  for (const options of [{ timeout: 0 }, { timeout: '5' }, { maxOutput: -1 }, { maxOutput: 2 ** 40 }]) {
    assert.throws(() => include('<stddef.h>', options), TypeError, JSON.stringify(options));
  }
});

test('cc may hold arguments, split as a shell splits words', { skip }, (t) => {
  const { dir } = script(t, '');
  const header = path.join(dir, 'w.h');
  fs.writeFileSync(header, 'struct w { char c[WIDTH]; };\n');
  assert.strictEqual(include(header, { cc: 'cc -DWIDTH=12' })['struct w'].size, 12);
  assert.strictEqual(include(header, { cc: "cc '-DWIDTH=1 + 2'" })['struct w'].size, 3);
  assert.strictEqual(include(header, { cc: 'cc -DWIDTH=2\\ *\\ 3' })['struct w'].size, 6);
  for (const [command, words] of [
    ['ccache cc', ['ccache', 'cc']],
    ['  gcc   -m64 ', ['gcc', '-m64']],
    ['"my cc" -D"X=a b"', ['my cc', '-DX=a b']],
    ["'a'\\''b' c", ["a'b", 'c']],
    ['"a\\"b" "\\$x"', ['a"b', '$x']],
    ["''", ['']],
  ]) {
    assert.deepStrictEqual(splitCommand(command, 'include'), words, command);
  }
  for (const command of ['   ', "'open", '"open']) {
    assert.throws(() => include('<stddef.h>', { cc: command }), TypeError, command);
  }
});

test('defines with control characters are refused', () => {
  for (const defines of [['X=a\nb'], ['X=a\rb'], ['X\t=1'], { X: 'a\nb' }, { X: 'a\u0000b' }, { X: 'a\u007fb' }]) {
    assert.throws(
      () => include('<stddef.h>', { defines }),
      (error) => error instanceof TypeError && /^include: defines.*control character/.test(error.message),
      JSON.stringify(defines),
    );
  }
});

test("a failing compiler's messages are cut to their first lines", { skip }, (t) => {
  const fails = script(t, 'i=0; while [ $i -lt 5000 ]; do echo "error line $i" >&2; i=$((i+1)); done; exit 1');
  assert.throws(
    () => include('<stddef.h>', { cc: fails.quoted }),
    (error) => {
      const lines = error.message.split('\n');
      assert.strictEqual(lines[0], `include: ${fails.quoted} failed on <stddef.h>:`);
      assert.deepStrictEqual(lines.slice(1, 3), ['error line 0', 'error line 1']);
      assert.strictEqual(lines.at(-1), '(4980 more lines)');
      assert.ok(lines.length <= 22);
      return true;
    },
  );
});

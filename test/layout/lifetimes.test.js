'use strict';
// How long pointer targets and located memory live, in a child process
// under --expose-gc (test/programs/pointer-lifetimes.js): a target written
// through a struct view, an element view, a nested view, an array view of
// pointers, write(), alloc() or a void* field, or through a field reached
// by following a pointer into the middle of an array, lives while the
// memory holding the field does and goes with it; the memory the layer
// was last given goes as soon as the caller drops it. Nothing is called in
// the layer between dropping and collecting. The same under checked mode.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runNode, assertCleanExit } = require('../support/child');

const program = path.join(__dirname, '..', 'programs', 'pointer-lifetimes.js');

for (const mode of ['layout', 'checked']) {
  test(`pointer targets live exactly as long as the memory holding them (${mode})`, async () => {
    const result = await runNode({ file: program, args: [mode], flags: ['--expose-gc'] });
    assertCleanExit(result, 'the lifetimes program');
    const { lifetimes, located } = JSON.parse(result.stdout);
    assert.ok(lifetimes.length > 0 && located.length > 0);
    for (const row of lifetimes) {
      assert.deepStrictEqual(
        row,
        { name: row.name, kept: true, value: 41, released: { owner: true, target: true } },
        row.name,
      );
    }
    for (const row of located) assert.deepStrictEqual(row, { name: row.name, released: true }, row.name);
  });
}

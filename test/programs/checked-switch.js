'use strict';
// Prints what require('bytewell') and import('bytewell/checked') give in
// this process, and whether any of checked mode's files (the probe among
// them) has been loaded. Runs inside the package, so that 'bytewell' names
// it through its own exports.
const [importToo] = process.argv.slice(2);

const loadedCheckedFiles = () =>
  Object.keys(require.cache).filter((file) => /probe\.node$|[\\/]lib[\\/]checked[\\/]/.test(file)).length;

const bytewell = require('bytewell');
bytewell.readInt64(Buffer.alloc(8));
bytewell.readCString(bytewell._reinterpret(Buffer.from('a\0'), 2));
const report = { loadedBeforeImport: loadedCheckedFiles() > 0 };

if (importToo === 'import') {
  import('bytewell/checked').then((esm) => {
    const checked = require('bytewell/checked');
    console.log(
      JSON.stringify({
        ...report,
        checked: bytewell === checked,
        esm: esm.default === checked && esm.readInt64 === checked.readInt64 && esm.NULL === bytewell.NULL,
      }),
    );
  });
} else {
  console.log(JSON.stringify(report));
}

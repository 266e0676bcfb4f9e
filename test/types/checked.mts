// `import … from 'bytewell/checked'`: the default export and the named
// exports, typed as bytewell's own.
import checked, { readPointer, _writePointer, NULL } from 'bytewell/checked';
import type bytewell from 'bytewell';

const same: typeof bytewell = checked;
const slot = Buffer.alloc(8);
_writePointer(slot, 0, Buffer.alloc(4), true);
const view: Buffer = readPointer(slot, 0, 4);
const isNull: boolean = checked.isNull(NULL);
export { same, view, isNull };

// `require('bytewell/checked/layout')` has the very types of `require('bytewell/layout')`.
import checkedLayout = require('bytewell/checked/layout');
import layout = require('bytewell/layout');

const same: typeof layout = checkedLayout;
const point = checkedLayout.struct({ x: 'int', y: 'int' });
const memory: Buffer = checkedLayout.alloc(point, { x: 1, y: 2 });
const x: number = checkedLayout.view(point, memory).x;
// @ts-expect-error no such field
checkedLayout.view(point, memory).z;
export { same, x };

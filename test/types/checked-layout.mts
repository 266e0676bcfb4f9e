// `import … from 'bytewell/checked/layout'`: the default export and the
// named exports, typed as bytewell/layout's own.
import checkedLayout, { struct, view } from 'bytewell/checked/layout';
import type layout from 'bytewell/layout';

const same: typeof layout = checkedLayout;
const point = struct({ x: 'int', y: 'int' });
const y: number = view(point, checkedLayout.alloc(point)).y;
export { same, y };

// `require('bytewell/checked')` has the very types of `require('bytewell')`.
import checked = require('bytewell/checked');
import bytewell = require('bytewell');

const same: typeof bytewell = checked;
const back: typeof checked = bytewell;
const buf = Buffer.alloc(16);
const n: number | string = checked.readInt64(buf, 8);
const view: Buffer = checked._reinterpret(buf, 8, 0);
checked.writeUInt64(buf, 0, '18446744073709551615');
// @ts-expect-error the value is required
checked.writeInt64(buf, 0);
export { same, back, n, view };

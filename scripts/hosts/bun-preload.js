'use strict';
// Preloaded into `bun test`, which ignores --expose-gc: the suite's gc().
if (typeof globalThis.gc !== 'function') globalThis.gc = () => Bun.gc(true);

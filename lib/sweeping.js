'use strict';
// Makes V8 sweep ArrayBuffers on the JavaScript thread once bytewell loads
// in a worker thread. When a worker ends with external Buffers still alive,
// Node's cleanup of them races with V8 freeing the same ArrayBuffers on its
// background sweeper, and the process can die (SIGSEGV) in Node's own code;
// bytewell makes an external Buffer for every view over raw memory. The
// flag is process-wide and read at the start of every sweep, so setting it
// before the worker's first external Buffer covers that worker's heap (and
// every other heap from then on). A process whose workers never load
// bytewell keeps V8's default: a main thread ending with external Buffers
// alive was not seen to crash (docs/hosts.md has the figures).
//
// BYTEWELL_CONCURRENT_SWEEPING=1 leaves V8's default alone everywhere.
// Hosts without v8.setFlagsFromString, or where it throws, go on without.
const FLAG = '--no-concurrent-array-buffer-sweeping';

function sweepOnJavaScriptThread() {
  if (process.env.BYTEWELL_CONCURRENT_SWEEPING === '1') return false;
  try {
    if (require('node:worker_threads').isMainThread) return false;
    const v8 = require('node:v8');
    if (typeof v8.setFlagsFromString !== 'function') return false;
    v8.setFlagsFromString(FLAG);
    return true;
  } catch {
    return false;
  }
}

module.exports = { sweepOnJavaScriptThread };

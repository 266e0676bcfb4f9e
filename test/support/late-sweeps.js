'use strict';
// Whether V8 sweeps ArrayBuffers on the JavaScript thread, as seen from
// process.memoryUsage(): of `trials` full collections that each free 20,000
// dropped ArrayBuffers of 1 KiB, the count that returned before half of that
// memory was given back. 0 when the sweep runs inside the collection, on the
// JavaScript thread; most of them when V8's background thread sweeps.
// Needs --expose-gc.
function lateSweeps(trials) {
  let late = 0;
  for (let trial = 0; trial < trials; trial++) {
    let dropped = [];
    for (let i = 0; i < 20000; i++) dropped.push(new ArrayBuffer(1024));
    const before = process.memoryUsage().arrayBuffers;
    dropped = null;
    global.gc();
    // Less than half of the 20 MB given back (read after the allocations,
    // so that a late sweep of the trial before is not counted against it).
    if (before - process.memoryUsage().arrayBuffers < 10240000) late++;
  }
  return late;
}

module.exports = { lateSweeps };

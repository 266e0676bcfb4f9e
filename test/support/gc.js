'use strict';
// Waiting for the garbage collector: collect, let the event loop turn (the
// host runs some finalizers from its own queued callbacks), test again.
// The collection never runs in the job that tested the condition: a
// WeakRef's deref() keeps its target alive until that job has ended.

function turn() {
  return new Promise((resolve) => setImmediate(resolve)).then(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

async function gcUntil(condition, { message = 'the condition', rounds = 100 } = {}) {
  if (typeof global.gc !== 'function') {
    throw new Error('gcUntil needs node --expose-gc');
  }
  for (let round = 0; round < rounds; round++) {
    if (await condition()) return round;
    await turn();
    global.gc();
    await turn();
  }
  if (await condition()) return rounds;
  throw new Error(`gcUntil: ${message} still did not hold after ${rounds} rounds of gc()`);
}

module.exports = { gcUntil, turn };

'use strict';
// Shows whether V8 sweeps ArrayBuffers on the JavaScript thread: a full
// collection of the main thread frees 20,000 dropped ArrayBuffers, and
// process.memoryUsage() is read as soon as gc() returns. Swept on the
// JavaScript thread, their memory is already given back every time; swept
// on V8's background thread, it is not yet in some of the trials (how many
// depends on timing). Prints {"late": n, "trials": TRIALS}. Needs --expose-gc.
//   node array-buffer-sweeps.js <setup> [worker]
// runs the setup first, in a worker that then ends if `worker` is given:
//   load         require('bytewell')
//   no-binary    require('bytewell') with a binary that does not exist
//   throwing-v8  require('bytewell') where v8.setFlagsFromString throws
//   no-v8-flags  require('bytewell') where v8.setFlagsFromString is missing
//   nothing      nothing
const { Worker } = require('node:worker_threads');
const { lateSweeps } = require('../support/late-sweeps');

const TRIALS = 100;

function sweeps() {
  return { late: lateSweeps(TRIALS), trials: TRIALS };
}

const SETUPS = {
  load: 'require(root);',
  'no-binary': `
    process.env.BYTEWELL_BINARY = root + '/build/absent/binding.node';
    try {
      require(root);
      throw new Error('a binary that does not exist loaded');
    } catch (error) {
      if (error.code !== 'MODULE_NOT_FOUND') throw error;
    }`,
  'throwing-v8': `
    require('v8').setFlagsFromString = () => { throw new Error('not on this host'); };
    require(root);`,
  'no-v8-flags': `
    delete require('v8').setFlagsFromString;
    require(root);`,
  nothing: '',
};

const [setup, where] = process.argv.slice(2);
const source = `const root = ${JSON.stringify(process.env.BYTEWELL_ROOT)};\n${SETUPS[setup]}`;
const ready =
  where === 'worker'
    ? new Promise((resolve, reject) => {
        const worker = new Worker(source, { eval: true });
        worker.once('error', reject);
        worker.once('exit', resolve);
      })
    : Promise.resolve().then(() => new Function('require', source)(require));

ready
  .then(() => console.log(JSON.stringify(sweeps())))
  .catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });

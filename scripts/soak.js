'use strict';
// `npm run test:soak`: runs the teardown churn (test/programs/teardown-churn.js:
// 240 workers over raw memory, many terminated in the middle of calls into
// the add-on) many times on each Node major, as a user's program runs, with
// no V8 flag on the command line, and prints how many runs crashed. Fails
// when any run of bytewell's default did not exit cleanly.
//
// Then the control: the same churn on the last major with
// BYTEWELL_CONCURRENT_SWEEPING=1, which leaves V8 sweeping ArrayBuffers on
// its background thread. Its crashes show that the race the default closes
// is still there to be hit; they depend on timing, so they are reported and
// never fail the run.
//
//   npm run test:soak                              64 runs on 20 22 24 26
//   npm run test:soak -- --runs 16 26              16 runs on Node 26
//   npm run test:soak -- --runs 16 --no-control 26
// Majors other than the running Node's come from scripts/node-versions.js.
const path = require('node:path');
const { runNode } = require('../test/support/child');
const { buildFixture } = require('../test/support/fixtures');
const { nodeBinary } = require('./node-versions');

const MAJORS = ['20', '22', '24', '26'];
const WORKERS = 240;
const CONCURRENCY = 12;
const churn = path.join(__dirname, '..', 'test', 'programs', 'teardown-churn.js');

function parseArguments(argv) {
  const options = { runs: 64, majors: [], control: true };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--runs') options.runs = Number(argv[++i]);
    else if (argv[i] === '--no-control') options.control = false;
    else if (/^\d+$/.test(argv[i])) options.majors.push(argv[i]);
    else throw new Error(`test:soak: unknown argument ${argv[i]}`);
  }
  if (!Number.isInteger(options.runs) || options.runs < 1) {
    throw new Error('test:soak: --runs needs a whole number of at least 1');
  }
  if (options.majors.length === 0) options.majors = MAJORS;
  return options;
}

function binaryFor(major) {
  return major === process.versions.node.split('.')[0] ? process.execPath : nodeBinary(major);
}

// One run ends in one of three ways: clean, crashed (killed by a signal:
// SIGSEGV, SIGABRT from a failed check), or failed otherwise (an exit code,
// a timeout, workers that ended in unexpected ways).
function outcome(result) {
  if (result.timedOut) return 'failed';
  if (result.signal !== null) return 'crashed';
  if (result.code !== 0) return 'failed';
  const last = result.stdout.trim().split('\n').pop();
  try {
    return JSON.parse(last).total === WORKERS ? 'clean' : 'failed';
  } catch {
    return 'failed';
  }
}

async function soak({ execPath, runs, env, peerPath }) {
  const tally = { clean: 0, crashed: 0, failed: 0, signals: {}, firstFailure: null };
  for (let i = 0; i < runs; i++) {
    const result = await runNode({
      file: churn,
      execPath,
      env,
      args: [String(WORKERS), String(CONCURRENCY), peerPath],
      timeout: 300000,
    });
    const end = outcome(result);
    tally[end]++;
    if (end === 'crashed') tally.signals[result.signal] = (tally.signals[result.signal] || 0) + 1;
    if (end !== 'clean' && tally.firstFailure === null) {
      const stderr = result.stderr.trim().split('\n');
      const shown = stderr.length > 12 ? [...stderr.slice(0, 6), '...', ...stderr.slice(-6)] : stderr;
      tally.firstFailure =
        `code ${result.code}, signal ${result.signal}` + `${result.timedOut ? ', timed out' : ''}\n${shown.join('\n')}`;
    }
  }
  return tally;
}

function describe(tally, runs) {
  const signals = Object.entries(tally.signals)
    .map(([s, n]) => `${n} ${s}`)
    .join(', ');
  return (
    `${tally.crashed} of ${runs} runs crashed${signals ? ` (${signals})` : ''}` +
    (tally.failed ? `, ${tally.failed} failed otherwise` : '')
  );
}

async function main() {
  const { runs, majors, control } = parseArguments(process.argv.slice(2));
  const peerPath = buildFixture('peer').path;
  // The churn's children see this environment; the default must not be
  // switched off by an inherited opt-out.
  const defaults = { BYTEWELL_CONCURRENT_SWEEPING: '' };
  let bad = 0;
  console.log(
    `test:soak: the teardown churn (${WORKERS} workers, ${CONCURRENCY} at once), ` +
      `${runs} runs per Node major, no V8 flags`,
  );
  for (const major of majors) {
    const execPath = binaryFor(major);
    const tally = await soak({ execPath, runs, env: defaults, peerPath });
    console.log(`  Node ${major}: ${describe(tally, runs)}`);
    if (tally.firstFailure) console.log(`    first failure: ${tally.firstFailure.replace(/\n/g, '\n      ')}`);
    bad += tally.crashed + tally.failed;
  }
  if (control) {
    const major = majors[majors.length - 1];
    const tally = await soak({
      execPath: binaryFor(major),
      runs,
      env: { BYTEWELL_CONCURRENT_SWEEPING: '1' },
      peerPath,
    });
    console.log(
      `  control, Node ${major} with BYTEWELL_CONCURRENT_SWEEPING=1: ${describe(tally, runs)}` +
        (tally.crashed === 0
          ? ' (the race did not show in this run; reported, not failed)'
          : ' (the race is real; reported, not failed)'),
    );
  }
  console.log(
    bad === 0
      ? 'test:soak: every run with the default exited cleanly'
      : `test:soak: ${bad} of the runs with the default did not exit cleanly`,
  );
  process.exitCode = bad === 0 ? 0 : 1;
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});

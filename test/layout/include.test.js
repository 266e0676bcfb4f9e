'use strict';
// include(): headers through the system preprocessor into cdef, with their
// integer macros; its options; and the Error where no preprocessor is.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { include, cdef } = require('../../lib/layout/index.js');

const toolEnv = { ...process.env };
delete toolEnv.LD_PRELOAD;
const cc = spawnSync('cc', ['--version'], { env: toolEnv }).status === 0;
const skip = (process.platform !== 'linux' || !cc) && 'no cc here (.ci/run installs one)';

test('include preprocesses headers and files and returns what cdef does', { skip }, (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-include-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.mkdirSync(path.join(dir, 'inc'));
  fs.writeFileSync(path.join(dir, 'inc', 'width.h'), '#define WIDTH (4 * SCALE)\n');
  const file = path.join(dir, 'local.h');
  fs.writeFileSync(
    file,
    '#include "width.h"\nstruct local { char name[WIDTH]; uid_t owner; };\n#define LOCAL_FLAG 0x10u\n',
  );
  const types = include(['<sys/types.h>', file], { defines: { SCALE: 3 }, includeDirs: [path.join(dir, 'inc')] });
  assert.strictEqual(types['struct local'].size, 16);
  assert.deepStrictEqual([types.WIDTH, types.LOCAL_FLAG], [12, 16]);
  assert.strictEqual(typeof types.__STDC_VERSION__, 'number');
  const passwd = include('<pwd.h>');
  assert.strictEqual(passwd['struct passwd'].offsetof('pw_gecos'), 24);
  assert.strictEqual(include('<pwd.h>'), passwd);
  assert.strictEqual(
    include(file, { defines: ['SCALE=1'], includeDirs: path.join(dir, 'inc'), bitfields: 'ms' })['struct local'].size,
    8,
  );
  assert.throws(
    () => include('<no/such/header.h>'),
    (error) =>
      error.constructor === Error &&
      /^include: cc failed on <no\/such\/header\.h>:\n.*no\/such\/header\.h/s.test(error.message),
  );
});

test('include with no preprocessor says how to do without one', () => {
  assert.throws(() => include('<pwd.h>', { cc: path.join(os.tmpdir(), 'bytewell-no-such-cc') }), {
    name: 'Error',
    message:
      `include: found no C preprocessor '${path.join(os.tmpdir(), 'bytewell-no-such-cc')}' on this machine ` +
      '(set options.cc or CC to one); where there is none, generate a module from the headers at build time with ' +
      "'npx bytewell-cdef' and load that",
  });
});

test('include checks its arguments', () => {
  const cases = [
    [[], {}, 'include: expected a header, a file path or an array of them'],
    [[42], {}, 'include: headers must be strings or an array of them'],
    ['<a.h>', null, 'include: options must be an object'],
    ['<a.h>', { cc: '' }, 'include: cc must be a command name or path'],
    ['<a.h>', { defines: 3 }, 'include: defines must be an object or an array of strings'],
    ['<a.h>', { defines: { 'A B': 1 } }, 'include: defines: "A B" is not a macro name'],
    ['<a.h>', { defines: { A: {} } }, 'include: defines.A must be a string, a number or true'],
    ['<a.h>', { includeDirs: [1] }, 'include: includeDirs must be strings or an array of them'],
    ['a"b.h', {}, 'include: "a\\"b.h" is not a header name or a file path'],
  ];
  for (const [headers, options, message] of cases) {
    assert.throws(() => include(headers, options), { name: 'TypeError', message }, message);
  }
  assert.strictEqual(typeof cdef, 'function');
});

test('the output of cc -E, with and without line markers, of the headers a new user tries first', { skip }, () => {
  const headers = [
    'elf.h',
    'pwd.h',
    'grp.h',
    'sys/stat.h',
    'time.h',
    'sys/time.h',
    'netdb.h',
    'ifaddrs.h',
    'sys/utsname.h',
    'dirent.h',
    'sys/socket.h',
    'netinet/in.h',
    'sys/resource.h',
    'termios.h',
    'linux/input.h',
    'sys/epoll.h',
    'poll.h',
    'sys/sysinfo.h',
    'linux/perf_event.h',
  ];
  for (const header of headers) {
    for (const flags of [['-E', '-P'], ['-E']]) {
      const result = spawnSync('cc', [...flags, '-x', 'c', '-'], {
        input: `#include <${header}>\n`,
        encoding: 'utf8',
        env: toolEnv,
      });
      assert.strictEqual(result.status, 0, result.stderr);
      const types = cdef(result.stdout);
      assert.deepStrictEqual(types.skipped, [], header);
      assert.ok(
        Object.values(types).some((type) => type && (type.kind === 'struct' || type.kind === 'union')),
        header,
      );
    }
  }
  assert.strictEqual(include('<elf.h>').EM_X86_64, 62);
  assert.strictEqual(include('<sys/epoll.h>')['struct epoll_event'].size, process.arch === 'x64' ? 12 : 16);
});

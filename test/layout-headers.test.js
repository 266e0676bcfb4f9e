'use strict';
// cdef on whole system headers, record by record against clang: each
// header is preprocessed by clang ('-E -dD', so its integer macros come
// too), and every struct and union cdef returns is compared with the
// layout clang itself gives it (-Xclang -fdump-record-layouts): size,
// alignment, and every field path's offset and bitfield bits. Every named
// record clang knows must be in cdef's result, so a dropped one is found.
const test = require('node:test');
const assert = require('node:assert');
const { execFile, spawnSync } = require('child_process');
const { cdef } = require('../lib/layout/cdef/index.js');
const { parseRecordLayouts, fieldsOf } = require('./layout/clang-layouts.js');

const HEADERS = [
  // What a new user tries first.
  'elf.h', 'pwd.h', 'grp.h', 'sys/stat.h', 'time.h', 'sys/time.h', 'netdb.h', 'ifaddrs.h', 'sys/utsname.h',
  'dirent.h', 'sys/socket.h', 'netinet/in.h', 'sys/resource.h', 'termios.h', 'linux/input.h', 'sys/epoll.h',
  'poll.h', 'sys/sysinfo.h', 'linux/perf_event.h',
  // glibc.
  'stdio.h', 'stdlib.h', 'string.h', 'signal.h', 'unistd.h', 'fcntl.h', 'sys/types.h', 'sys/ioctl.h',
  'sys/mman.h', 'sys/uio.h', 'sys/un.h', 'sys/wait.h', 'sys/select.h', 'sys/statvfs.h', 'sys/statfs.h',
  'sys/times.h', 'sys/timerfd.h', 'sys/signalfd.h', 'sys/inotify.h', 'sys/ipc.h', 'sys/shm.h', 'sys/msg.h',
  'sys/sem.h', 'sys/user.h', 'sys/procfs.h', 'ucontext.h', 'sched.h', 'pthread.h', 'semaphore.h', 'spawn.h',
  'glob.h', 'wordexp.h', 'regex.h', 'locale.h', 'iconv.h', 'utmp.h', 'utmpx.h', 'shadow.h', 'math.h',
  'inttypes.h', 'setjmp.h', 'aio.h', 'mqueue.h', 'link.h', 'dlfcn.h', 'stdatomic.h', 'complex.h', 'fenv.h',
  'net/if.h', 'net/ethernet.h', 'netinet/tcp.h', 'netinet/udp.h', 'netinet/ip.h', 'netinet/ip6.h',
  'netinet/icmp6.h', 'arpa/inet.h', 'netpacket/packet.h', 'sys/ptrace.h', 'sys/prctl.h',
  // Linux UAPI.
  'linux/types.h', 'linux/if.h', 'linux/netlink.h', 'linux/rtnetlink.h', 'linux/in6.h', 'linux/tcp.h',
  'linux/fs.h', 'linux/sched.h', 'linux/futex.h', 'linux/bpf.h', 'linux/if_packet.h', 'linux/uinput.h',
  'linux/hidraw.h', 'linux/ethtool.h', 'linux/fb.h', 'linux/videodev2.h', 'linux/cdrom.h', 'linux/loop.h',
  'linux/capability.h', 'linux/seccomp.h', 'linux/filter.h', 'linux/audit.h', 'linux/io_uring.h',
  'linux/userfaultfd.h', 'linux/vfio.h', 'linux/kd.h', 'linux/vt.h', 'linux/serial.h', 'linux/usbdevice_fs.h',
  'linux/fanotify.h', 'linux/elf.h', 'linux/mount.h', 'linux/wireless.h', 'linux/if_tun.h', 'linux/kvm.h',
  'linux/btrfs.h', 'linux/if_link.h', 'sound/asound.h', 'linux/gpio.h', 'linux/rtc.h', 'linux/aio_abi.h',
  'linux/dm-ioctl.h', 'linux/fiemap.h', 'linux/pkt_sched.h', 'linux/vhost.h',
];

const toolEnv = { ...process.env };
delete toolEnv.LD_PRELOAD;
const clang = process.platform === 'linux' &&
  spawnSync('clang', ['--version'], { encoding: 'utf8', env: toolEnv }).status === 0;
const FLAGS = ['-D_GNU_SOURCE', '-w', '-x', 'c'];

function run(args, input) {
  return new Promise((resolve, reject) => {
    const child = execFile('clang', [...FLAGS, ...args, '-'], { env: toolEnv, maxBuffer: 1 << 30, encoding: 'utf8' },
      (error, stdout, stderr) => (error ? reject(new Error(`clang ${args.join(' ')}: ${stderr || error.message}`)) : resolve(stdout)));
    child.stdin.end(input);
  });
}

// The record names of cdef's result, and for each a declaration that makes
// clang lay it out: the record itself, or a struct wrapping a typedef of an
// unnamed one (whose dump names it by place, not by the typedef), where a
// char after it is at its size.
function probes(types) {
  const lines = [];
  const named = {};
  let i = 0;
  for (const [name, type] of Object.entries(types)) {
    if (!type || (type.kind !== 'struct' && type.kind !== 'union') || type.opaque) continue;
    if (name === type.name && /^(?:struct|union) /.test(name)) {
      lines.push(`${name} bytewell_probe_${i++};`);
      named[name] = name;
    } else if (type.anonymous) {
      const wrapper = `struct bytewell_probe_${i}`;
      lines.push(`${wrapper} { ${name} v; char end; } bytewell_probe_${i++};`);
      named[wrapper] = name;
    }
  }
  return { source: lines.join('\n'), named };
}

async function compare(header) {
  const source = `#include <${header}>\n`;
  const [text, complete] = await Promise.all([
    run(['-E', '-dD'], source),
    run(['-fsyntax-only', '-Xclang', '-fdump-record-layouts-complete'], source),
  ]);
  const types = cdef(text);
  const { source: probeSource, named } = probes(types);
  // Layouts as codegen has them (the complete dump may be taken before a
  // trailing attribute applies).
  const dump = await run(['-c', '-o', '/dev/null', '-Xclang', '-fdump-record-layouts'], `${source}${probeSource}\n`);
  const laidOut = parseRecordLayouts(dump);
  const found = [];
  for (const [record, name] of Object.entries(named)) {
    let expected = laidOut[record];
    if (!expected) {
      found.push(`${name}: clang laid out no ${record}`);
      continue;
    }
    if (record !== name) {
      const fields = {};
      for (const [path, at] of Object.entries(expected.fields)) {
        if (path.startsWith('v.')) fields[path.slice(2)] = at;
      }
      expected = { size: Number(expected.fields.end) / 8, align: expected.align, fields };
    }
    const type = types[name];
    const actual = { size: type.size, align: type.align, fields: fieldsOf(type) };
    if (JSON.stringify(actual) !== JSON.stringify(expected)) {
      found.push(`${name}:\n  clang ${JSON.stringify(expected)}\n  cdef  ${JSON.stringify(actual)}`);
    }
  }
  for (const record of Object.keys(parseRecordLayouts(complete))) {
    if (!named[record]) found.push(`${record}: clang has it, cdef does not`);
  }
  return { found, records: Object.keys(named).length };
}

test('cdef lays out every record of whole system headers as clang does', { skip: !clang && 'no clang here (.ci/run installs it)' }, async () => {
  const results = new Map();
  const queue = [...HEADERS];
  const worker = async () => {
    while (queue.length) {
      const header = queue.shift();
      results.set(header, await compare(header).catch((error) => ({ found: [`${error.message}`], records: 0 })));
    }
  };
  await Promise.all(Array.from({ length: 8 }, worker));
  const problems = HEADERS.filter((header) => results.get(header).found.length)
    .map((header) => `<${header}>:\n${results.get(header).found.slice(0, 5).join('\n')}`);
  assert.deepStrictEqual(problems, []);
  const records = HEADERS.reduce((sum, header) => sum + results.get(header).records, 0);
  assert.ok(records > 500, `${records} records`);
});

test('the platform typedefs a pasted struct may use are those of the C library', { skip: !clang && 'no clang here (.ci/run installs it)' }, async () => {
  const { PLATFORM_TYPEDEFS, primitive } = require('../lib/layout/primitives.js');
  const headers = ['sys/types.h', 'sys/socket.h', 'netinet/in.h', 'termios.h', 'pthread.h', 'sys/resource.h',
    'poll.h', 'sys/statvfs.h'];
  const types = cdef(await run(['-E'], headers.map((header) => `#include <${header}>\n`).join('')));
  const of = (type) => [type.size, type.align, type.kind, type.signed];
  for (const name of Object.keys(PLATFORM_TYPEDEFS)) {
    assert.ok(types[name], name);
    assert.deepStrictEqual(of(primitive(name)), of(types[name]), name);
  }
  // A pasted struct, with no header.
  const pasted = cdef('struct passwd { char *pw_name; char *pw_passwd; uid_t pw_uid; gid_t pw_gid; char *pw_gecos; char *pw_dir; char *pw_shell; };');
  assert.deepStrictEqual(fieldsOf(pasted['struct passwd']), fieldsOf(types['struct passwd'] || cdef(await run(['-E'], '#include <pwd.h>\n'))['struct passwd']));
  // A declaration in the text wins.
  assert.strictEqual(cdef('typedef short uid_t; struct a { uid_t u; };')['struct a'].size, 2);
});

test('a preprocessed header cut short or missing a character anywhere gives types or a SyntaxError', { skip: !clang && 'no clang here (.ci/run installs it)' }, async () => {
  const text = await run(['-E', '-dD'], '#include <sys/epoll.h>\n#include <linux/input.h>\n');
  // Deterministic positions spread over the whole text.
  for (let i = 1; i < 60; i++) {
    const at = Math.floor((text.length * ((i * 7919) % 1000)) / 1000);
    for (const variant of [text.slice(0, at), text.slice(0, at) + text.slice(at + 1)]) {
      try {
        cdef(variant);
      } catch (error) {
        assert.ok(error instanceof SyntaxError && /^cdef: line \d+, column \d+: /.test(error.message), error.stack);
      }
    }
  }
});

'use strict';
// cdef on whole system headers, record by record against clang: each
// header is preprocessed by clang ('-E -dD', so its integer macros come
// too), and every struct and union cdef returns is compared with the
// layout clang itself gives it (-Xclang -fdump-record-layouts): size,
// alignment, and every field path's offset and bitfield bits. Every named
// record clang knows must be in cdef's result, so a dropped one is found.
const test = require('node:test');
const assert = require('node:assert');
const { execFile, spawnSync } = require('node:child_process');
const { cdef } = require('../../lib/layout/cdef/index.js');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { parseRecordLayouts, fieldsOf } = require('./clang-layouts.js');
const { headerReport } = require('./header-report.js');
const { DEFAULT_BITFIELDS } = require('../../lib/layout/model/types.js');
const { runNode, assertCleanExit } = require('../support/child.js');

const HEADERS = [
  // What a new user tries first.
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
  // glibc.
  'stdio.h',
  'stdlib.h',
  'string.h',
  'signal.h',
  'unistd.h',
  'fcntl.h',
  'sys/types.h',
  'sys/ioctl.h',
  'sys/mman.h',
  'sys/uio.h',
  'sys/un.h',
  'sys/wait.h',
  'sys/select.h',
  'sys/statvfs.h',
  'sys/statfs.h',
  'sys/times.h',
  'sys/timerfd.h',
  'sys/signalfd.h',
  'sys/inotify.h',
  'sys/ipc.h',
  'sys/shm.h',
  'sys/msg.h',
  'sys/sem.h',
  'sys/user.h',
  'sys/procfs.h',
  'ucontext.h',
  'sched.h',
  'pthread.h',
  'semaphore.h',
  'spawn.h',
  'glob.h',
  'wordexp.h',
  'regex.h',
  'locale.h',
  'iconv.h',
  'utmp.h',
  'utmpx.h',
  'shadow.h',
  'math.h',
  'inttypes.h',
  'setjmp.h',
  'aio.h',
  'mqueue.h',
  'link.h',
  'dlfcn.h',
  'stdatomic.h',
  'complex.h',
  'fenv.h',
  'net/if.h',
  'net/ethernet.h',
  'netinet/tcp.h',
  'netinet/udp.h',
  'netinet/ip.h',
  'netinet/ip6.h',
  'netinet/icmp6.h',
  'arpa/inet.h',
  'netpacket/packet.h',
  'sys/ptrace.h',
  'sys/prctl.h',
  // Linux UAPI.
  'linux/types.h',
  'linux/if.h',
  'linux/netlink.h',
  'linux/rtnetlink.h',
  'linux/in6.h',
  'linux/tcp.h',
  'linux/fs.h',
  'linux/sched.h',
  'linux/futex.h',
  'linux/bpf.h',
  'linux/if_packet.h',
  'linux/uinput.h',
  'linux/hidraw.h',
  'linux/ethtool.h',
  'linux/fb.h',
  'linux/videodev2.h',
  'linux/cdrom.h',
  'linux/loop.h',
  'linux/capability.h',
  'linux/seccomp.h',
  'linux/filter.h',
  'linux/audit.h',
  'linux/io_uring.h',
  'linux/userfaultfd.h',
  'linux/vfio.h',
  'linux/kd.h',
  'linux/vt.h',
  'linux/serial.h',
  'linux/usbdevice_fs.h',
  'linux/fanotify.h',
  'linux/elf.h',
  'linux/mount.h',
  'linux/wireless.h',
  'linux/if_tun.h',
  'linux/kvm.h',
  'linux/btrfs.h',
  'linux/if_link.h',
  'sound/asound.h',
  'linux/gpio.h',
  'linux/rtc.h',
  'linux/aio_abi.h',
  'linux/dm-ioctl.h',
  'linux/fiemap.h',
  'linux/pkt_sched.h',
  'linux/vhost.h',
];

const toolEnv = { ...process.env };
delete toolEnv.LD_PRELOAD;
const clang =
  process.platform === 'linux' && spawnSync('clang', ['--version'], { encoding: 'utf8', env: toolEnv }).status === 0;
const FLAGS = ['-D_GNU_SOURCE', '-w', '-x', 'c'];

function run(args, input, target = []) {
  return new Promise((resolve, reject) => {
    const child = execFile(
      'clang',
      [...target, ...FLAGS, ...args, '-'],
      { env: toolEnv, maxBuffer: 1 << 30, encoding: 'utf8' },
      (error, stdout, stderr) =>
        error ? reject(new Error(`clang ${args.join(' ')}: ${stderr || error.message}`)) : resolve(stdout),
    );
    child.stdin.end(input);
  });
}

// Runs `work` over the headers, four at a time.
async function eachHeader(work, headers = HEADERS) {
  const results = new Map();
  const queue = [...headers];
  const worker = async () => {
    while (queue.length) {
      const header = queue.shift();
      results.set(header, await work(header).catch((error) => [error.message]));
    }
  };
  await Promise.all(Array.from({ length: 4 }, worker));
  return results;
}

// The source that includes a header, or each of a list of them.
const includes = (header) =>
  []
    .concat(header)
    .map((name) => `#include <${name}>\n`)
    .join('');

// The differences between cdef's records of one header and clang's layouts
// of them, with every named record clang has that cdef does not.
async function compare(header, report, target, localRecords) {
  if (report.error) return [report.error];
  const source = includes(header);
  // Layouts as codegen has them (the complete dump may be taken before a
  // trailing attribute applies); the complete dump only names the records.
  const [dump, complete] = await Promise.all([
    run(['-c', '-o', '/dev/null', '-Xclang', '-fdump-record-layouts'], `${source}${report.probes}\n`, target),
    run(['-fsyntax-only', '-Xclang', '-fdump-record-layouts-complete'], source, target),
  ]);
  const laidOut = parseRecordLayouts(dump);
  const found = [];
  for (const [record, actual] of Object.entries(report.records)) {
    let expected = laidOut[record];
    if (!expected) {
      found.push(`${actual.name}: clang laid out no ${record}`);
      continue;
    }
    if (record !== actual.name) {
      const fields = {};
      for (const [path, at] of Object.entries(expected.fields)) {
        if (path.startsWith('v.')) fields[path.slice(2)] = at;
      }
      expected = { size: Number(expected.fields.end) / 8, align: expected.align, fields };
    }
    const { name, ...layout } = actual;
    if (JSON.stringify(layout) !== JSON.stringify(expected)) {
      found.push(`${name}:\n  clang ${JSON.stringify(expected)}\n  cdef  ${JSON.stringify(layout)}`);
    }
  }
  const local = localRecords || new Set();
  for (const record of Object.keys(parseRecordLayouts(complete))) {
    if (!report.records[record] && !local.has(record)) found.push(`${record}: clang has it, cdef does not`);
  }
  return found;
}

// The records a preprocessed text defines inside function bodies (clang's
// intrinsics, which mingw-w64's headers include, have some): a '{' right
// after a ')' at file scope opens a body. Strings and directives are
// skipped.
function functionLocalRecords(text) {
  const local = new Set();
  const scanned = /"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'|^#.*$|\b(struct|union)\s+(\w+)\s*\{|[{}]|\)\s*(?=\{)/gm;
  let depth = 0;
  let body = -1; // the depth a body opened at, -1 outside one
  let afterParen = false;
  for (const [token, keyword, tag] of text.matchAll(scanned)) {
    if (token.startsWith(')')) {
      afterParen = true;
      continue;
    }
    if (token.startsWith('"') || token.startsWith("'") || token.startsWith('#')) continue;
    if (keyword && body >= 0) local.add(`${keyword} ${tag}`);
    if (token.endsWith('{')) {
      if (depth === 0 && afterParen && !keyword) body = 0;
      depth++;
    } else if (token === '}' && --depth === body) {
      body = -1;
    }
    afterParen = false;
  }
  return local;
}

function assertAgree(results, reports, headers = HEADERS) {
  const problems = headers
    .filter((header) => results.get(header).length)
    .map((header) => `<${header}>:\n${results.get(header).slice(0, 5).join('\n')}`);
  assert.deepStrictEqual(problems, []);
  const records = headers.reduce((sum, header) => sum + Object.keys(reports[header].records).length, 0);
  assert.ok(records > 500, `${records} records`);
}

// This machine's own headers, for its own target and bitfield rules.
const HOST = [`--target=${process.arch === 'arm64' ? 'aarch64' : 'x86_64'}-linux-gnu`];
test('cdef lays out every record of whole system headers as clang does', {
  skip: !clang
    ? 'no clang here (.ci/run installs it)'
    : !['x64', 'arm64'].includes(process.arch) && `no headers for ${process.arch}`,
}, async () => {
  const reports = {};
  const results = await eachHeader(async (header) => {
    try {
      reports[header] = headerReport(await run(['-E', '-dD'], `#include <${header}>\n`, HOST), DEFAULT_BITFIELDS);
    } catch (error) {
      reports[header] = { error: error.stack };
    }
    return compare(header, reports[header], HOST);
  });
  assertAgree(results, reports);
});

// cdef's reports of `texts` from a child that takes itself for `platform`
// (see layout/header-report.js), with `bitfields` as its bitfield rule.
async function reportsInChild(texts, bitfields, platform) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-headers-'));
  try {
    fs.writeFileSync(path.join(dir, 'in.json'), JSON.stringify({ texts, bitfields }));
    const child = await runNode({
      file: path.join(__dirname, 'header-report.js'),
      args: [path.join(dir, 'in.json'), path.join(dir, 'out.json'), platform],
    });
    assertCleanExit(child, 'header-report.js');
    return JSON.parse(fs.readFileSync(path.join(dir, 'out.json'), 'utf8'));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The arm64 headers (from the cross C library) read by clang for that
// target, and by cdef in a child that takes itself for arm64: the data
// models are the same, plain char and the bitfield rules are not.
const ARM64 = ['--target=aarch64-linux-gnu'];
const arm64Headers = clang && fs.existsSync('/usr/aarch64-linux-gnu/include/stdio.h');
test('cdef lays out every record of the arm64 system headers as clang does for arm64', {
  skip: !clang
    ? 'no clang here (.ci/run installs it)'
    : process.arch !== 'x64'
      ? "this machine's own headers are the first test's"
      : !arm64Headers && 'no arm64 C library headers here (.ci/run installs them with the cross compiler)',
}, async () => {
  const texts = {};
  await eachHeader(async (header) => {
    texts[header] = await run(['-E', '-dD'], `#include <${header}>\n`, ARM64);
  });
  const reports = await reportsInChild(texts, 'arm64', 'arm64');
  const results = await eachHeader((header) => compare(header, reports[header], ARM64));
  assertAgree(results, reports);
});

// mingw-w64's Windows headers, read by clang for that target (with
// -fms-extensions, which mingw-w64 gcc has on by default) and by cdef in a
// child that takes itself for win32-x64 (a 4-byte long, a 2-byte wchar_t,
// the Windows typedefs and anonymous members) with the 'ms' bitfield rules. One text
// holds nearly all of them; winhttp.h redefines wininet.h's types.
const WINDOWS_BASE = ['winsock2.h', 'windows.h'];
const WINDOWS_HEADERS = [
  [
    ...WINDOWS_BASE,
    'ws2tcpip.h',
    'iphlpapi.h',
    'winternl.h',
    'shlobj.h',
    'dbghelp.h',
    'tlhelp32.h',
    'psapi.h',
    'winioctl.h',
    'mswsock.h',
    'wincrypt.h',
    'setupapi.h',
    'shellapi.h',
    'commctrl.h',
    'wininet.h',
    'lm.h',
    'sddl.h',
    'aclapi.h',
    'userenv.h',
    'winsvc.h',
    'ntsecapi.h',
    'wtsapi32.h',
    'dwmapi.h',
    'winspool.h',
    'mmsystem.h',
    'dbt.h',
    'cfgmgr32.h',
    'powrprof.h',
    'winevt.h',
    'evntrace.h',
    'pdh.h',
    'wlanapi.h',
    'netioapi.h',
    'ntddscsi.h',
    'winusb.h',
    'hidsdi.h',
    'tdh.h',
    'wbemidl.h',
    'shlwapi.h',
    'uxtheme.h',
    'richedit.h',
    'commdlg.h',
    'wincon.h',
    'winnetwk.h',
    'bcrypt.h',
    'ncrypt.h',
    'winscard.h',
    'wintrust.h',
    'knownfolders.h',
    'winerror.h',
    'iptypes.h',
    'mstcpip.h',
    'ws2ipdef.h',
    'nb30.h',
    'rpc.h',
    'ole2.h',
    'oleauto.h',
    'ntstatus.h',
  ],
  [...WINDOWS_BASE, 'winhttp.h'],
];
const MINGW = ['--target=x86_64-w64-mingw32', '-fms-extensions'];
const mingwHeaders = clang && fs.existsSync('/usr/x86_64-w64-mingw32/include/windows.h');
test('cdef lays out every record of the mingw-w64 Windows headers as clang does for x64 Windows', {
  skip: !clang
    ? 'no clang here (.ci/run installs it)'
    : process.arch !== 'x64'
      ? 'for an x64 machine'
      : !mingwHeaders && 'no mingw-w64 headers here (.ci/run installs them with the mingw compiler)',
}, async () => {
  const texts = {};
  await eachHeader(async (headers) => {
    texts[headers] = await run(['-E', '-dD'], includes(headers), MINGW);
  }, WINDOWS_HEADERS);
  const reports = await reportsInChild(texts, 'ms', 'win32-x64');
  const results = await eachHeader(
    (headers) => compare(headers, reports[headers], MINGW, functionLocalRecords(texts[headers])),
    WINDOWS_HEADERS,
  );
  assertAgree(results, reports, WINDOWS_HEADERS);
});

test('the platform typedefs a pasted struct may use are those of the C library', {
  skip: !clang && 'no clang here (.ci/run installs it)',
}, async () => {
  const { PLATFORM_TYPEDEFS, primitive } = require('../../lib/layout/model/primitives.js');
  const headers = [
    'sys/types.h',
    'sys/socket.h',
    'netinet/in.h',
    'termios.h',
    'pthread.h',
    'sys/resource.h',
    'poll.h',
    'sys/statvfs.h',
  ];
  const types = cdef(await run(['-E'], headers.map((header) => `#include <${header}>\n`).join('')), { strict: true });
  const of = (type) => [type.size, type.align, type.kind, type.signed];
  for (const name of Object.keys(PLATFORM_TYPEDEFS)) {
    assert.ok(types[name], name);
    assert.deepStrictEqual(of(primitive(name)), of(types[name]), name);
  }
  // A pasted struct, with no header.
  const pasted = cdef(
    'struct passwd { char *pw_name; char *pw_passwd; uid_t pw_uid; gid_t pw_gid; char *pw_gecos; char *pw_dir; char *pw_shell; };',
  );
  assert.deepStrictEqual(
    fieldsOf(pasted['struct passwd']),
    fieldsOf(
      types['struct passwd'] || cdef(await run(['-E'], '#include <pwd.h>\n'), { strict: true })['struct passwd'],
    ),
  );
  // A declaration in the text wins.
  assert.strictEqual(cdef('typedef short uid_t; struct a { uid_t u; };')['struct a'].size, 2);
});

test('a preprocessed header cut short or missing a character anywhere gives types or a SyntaxError', {
  skip: !clang && 'no clang here (.ci/run installs it)',
}, async () => {
  const text = await run(['-E', '-dD'], '#include <sys/epoll.h>\n#include <linux/input.h>\n');
  const placed = /^cdef: line \d+, column \d+ \([^()]+:\d+:\d+\): /;
  // Deterministic positions spread over the whole text; strictly, and
  // skipping what cannot be taken.
  for (let i = 1; i < 60; i++) {
    const at = Math.floor((text.length * ((i * 7919) % 1000)) / 1000);
    for (const variant of [text.slice(0, at), text.slice(0, at) + text.slice(at + 1)]) {
      for (const strict of [true, false]) {
        try {
          for (const skipped of cdef(variant, { strict }).skipped) assert.match(skipped.message, placed);
        } catch (error) {
          assert.ok(error instanceof SyntaxError && placed.test(error.message), error.stack);
        }
      }
    }
  }
});

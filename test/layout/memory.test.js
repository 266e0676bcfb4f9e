'use strict';
// bytewell/layout over memory that C fills and walks: libc's structs
// (through koffi), and a linked list and a char** array built by a small C
// library compiled here, in both directions.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const bytewell = require('../..');
const layout = require('../../lib/layout/index.js');
const { turn } = require('../support/gc');

const { cdef, struct, array, pointer, view, read, alloc } = layout;

let koffi = null;
try {
  koffi = require('koffi');
} catch {
  koffi = null;
}
const linux = process.platform === 'linux';
const skipLibc = !koffi ? 'koffi is not installed' : !linux ? "the structs are glibc's" : false;
const libc = skipLibc ? null : koffi.load('libc.so.6');

const system = skipLibc
  ? null
  : cdef(`
  struct tm {
    int tm_sec; int tm_min; int tm_hour; int tm_mday; int tm_mon; int tm_year;
    int tm_wday; int tm_yday; int tm_isdst;
    long tm_gmtoff;          /* glibc's BSD extensions */
    const char *tm_zone;
  };
  struct passwd {
    char *pw_name; char *pw_passwd;
    unsigned int pw_uid; unsigned int pw_gid;   /* uid_t, gid_t */
    char *pw_gecos; char *pw_dir; char *pw_shell;
  };
  struct utsname {
    char sysname[65]; char nodename[65]; char release[65];
    char version[65]; char machine[65]; char domainname[65];
  };
`);

test('gmtime_r fills a struct tm that a view and read take apart', { skip: skipLibc }, () => {
  const gmtime = libc.func('void *gmtime_r(const void *time, void *out)');
  const tm = system['struct tm'];
  const when = Date.UTC(2024, 1, 29, 13, 45, 30);
  const time = Buffer.alloc(8);
  time.writeBigInt64LE(BigInt(when / 1000));
  const memory = alloc(tm);
  gmtime(time, memory);
  const v = view(tm, memory);
  const date = new Date(when);
  assert.deepStrictEqual(
    [v.tm_year + 1900, v.tm_mon, v.tm_mday, v.tm_hour, v.tm_min, v.tm_sec, v.tm_wday],
    [
      date.getUTCFullYear(),
      date.getUTCMonth(),
      date.getUTCDate(),
      date.getUTCHours(),
      date.getUTCMinutes(),
      date.getUTCSeconds(),
      date.getUTCDay(),
    ],
  );
  assert.strictEqual(v.tm_yday, 59);
  assert.strictEqual(v.tm_gmtoff, 0n);
  // tm_zone points into libc's own memory.
  assert.strictEqual(v.tm_zone, 'GMT');
  assert.deepStrictEqual(read(tm, memory), {
    tm_sec: 30,
    tm_min: 45,
    tm_hour: 13,
    tm_mday: 29,
    tm_mon: 1,
    tm_year: 124,
    tm_wday: 4,
    tm_yday: 59,
    tm_isdst: 0,
    tm_gmtoff: 0n,
    tm_zone: 'GMT',
  });
});

test('getpwuid_r fills a struct passwd whose strings live in a buffer of ours', { skip: skipLibc }, () => {
  const getpwuid = libc.func('int getpwuid_r(uint32_t uid, void *pwd, void *buf, size_t len, void *result)');
  const passwd = system['struct passwd'];
  const user = os.userInfo();
  const memory = alloc(passwd);
  const strings = Buffer.alloc(16384);
  const result = alloc(pointer(passwd));
  assert.strictEqual(getpwuid(user.uid, memory, strings, strings.length, result), 0);
  assert.strictEqual(view(pointer(passwd), result)[0].pw_uid, user.uid);
  const v = view(passwd, memory);
  assert.deepStrictEqual(
    { name: v.pw_name, uid: v.pw_uid, gid: v.pw_gid, dir: v.pw_dir, shell: v.pw_shell },
    { name: user.username, uid: user.uid, gid: user.gid, dir: user.homedir, shell: user.shell },
  );
  const at = bytewell.address(strings);
  const nameAt = Number(memory.readBigUInt64LE(passwd.offsetof('pw_name')));
  assert.ok(nameAt >= at && nameAt < at + strings.length, 'pw_name points into our buffer');
});

test('uname fills a struct utsname whose char arrays read as text', { skip: skipLibc }, () => {
  const uname = libc.func('int uname(void *buf)');
  const utsname = system['struct utsname'];
  const memory = alloc(utsname);
  assert.strictEqual(uname(memory), 0);
  const info = read(utsname, memory);
  assert.strictEqual(info.sysname, os.type());
  assert.strictEqual(info.release, os.release());
  assert.strictEqual(info.nodename, os.hostname());
  if (typeof os.machine === 'function') assert.strictEqual(info.machine, os.machine());
  assert.strictEqual(view(utsname, memory).sysname, os.type());
});

// ------------------------------------------------------------ a C library

const LIBRARY = String.raw`
#include <stdlib.h>
#include <string.h>

struct node { int value; const char *name; struct node *next; };

static const char *words[] = { "alpha", "beta", "gamma", NULL };

/* A list of n nodes, values 10, 20, ..., names cycling through words. */
struct node *make_list(int n) {
  struct node *head = NULL;
  for (int i = n; i > 0; i--) {
    struct node *node = malloc(sizeof *node);
    node->value = 10 * i;
    node->name = words[(i - 1) % 3];
    node->next = head;
    head = node;
  }
  return head;
}

void free_list(struct node *head) {
  while (head) {
    struct node *next = head->next;
    free(head);
    head = next;
  }
}

const char **the_words(void) { return words; }

/* The sum of the values; the names joined with ',' into out. */
long walk_list(const struct node *head, char *out, size_t size) {
  long sum = 0;
  out[0] = 0;
  for (; head; head = head->next) {
    sum += head->value;
    if (head->name) {
      strncat(out, head->name, size - strlen(out) - 1);
      strncat(out, ",", size - strlen(out) - 1);
    }
  }
  return sum;
}

/* The strings of a NULL-terminated array, joined with ' ' into out. */
int join_strings(char **strings, char *out, size_t size) {
  int n = 0;
  out[0] = 0;
  for (; strings[n]; n++) {
    if (n) strncat(out, " ", size - strlen(out) - 1);
    strncat(out, strings[n], size - strlen(out) - 1);
  }
  return n;
}
`;

function buildLibrary() {
  if (!koffi) return { skip: 'koffi is not installed' };
  if (process.platform === 'win32') return { skip: 'the library is built with cc' };
  // cc must build for this process's machine, or koffi cannot load it.
  const machine = spawnSync('cc', ['-dumpmachine'], { encoding: 'utf8' });
  if (machine.error || machine.status !== 0) return { skip: 'no C compiler' };
  const wanted = { x64: /^x86_64-/, arm64: /^aarch64-/ }[process.arch];
  if (!wanted?.test(machine.stdout.trim())) {
    return { skip: `cc builds for ${machine.stdout.trim()}, not for this ${process.arch} process` };
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytewell-layout-'));
  const source = path.join(dir, 'list.c');
  const library = path.join(dir, 'liblist.so');
  fs.writeFileSync(source, LIBRARY);
  const build = spawnSync('cc', ['-shared', '-fPIC', '-O1', '-o', library, source], { encoding: 'utf8' });
  if (build.error) return { skip: 'no C compiler' };
  assert.strictEqual(build.status, 0, `cc failed:\n${build.stderr}`);
  const lib = koffi.load(library);
  fs.rmSync(dir, { recursive: true, force: true });
  return {
    skip: false,
    makeList: lib.func('void *make_list(int n)'),
    freeList: lib.func('void free_list(void *head)'),
    theWords: lib.func('void *the_words(void)'),
    walkList: lib.func('long walk_list(void *head, void *out, size_t size)'),
    joinStrings: lib.func('int join_strings(void *strings, void *out, size_t size)'),
  };
}

const c = buildLibrary();
const node = struct({ value: 'int', name: 'const char*', next: pointer(() => node) }, { name: 'node' });

test('a linked list that C built, walked through its pointer fields', { skip: c.skip }, async () => {
  const head = c.makeList(5);
  try {
    const seen = [];
    for (let at = view(node, head); at !== null; at = at.next) seen.push([at.value, at.name]);
    assert.deepStrictEqual(seen, [
      [10, 'alpha'],
      [20, 'beta'],
      [30, 'gamma'],
      [40, 'alpha'],
      [50, 'beta'],
    ]);
    // Written in place: C sees it. The string copy lives as long as the
    // view it was written through, since C owns this memory.
    const second = view(node, head).next;
    second.value = 1000;
    second.name = 'written by JavaScript';
    for (let i = 0; i < 5; i++) {
      await turn();
      global.gc();
    }
    const out = Buffer.alloc(128);
    assert.strictEqual(c.walkList(head, out, out.length), 10 + 1000 + 30 + 40 + 50);
    assert.strictEqual(out.toString('utf8', 0, out.indexOf(0)), 'alpha,written by JavaScript,gamma,alpha,beta,');
    assert.strictEqual(second.name, 'written by JavaScript');
  } finally {
    c.freeList(head);
  }
});

test('a linked list built in JavaScript, walked by C after the collector ran', { skip: c.skip }, async () => {
  function build(n) {
    let next = null;
    let memory = null;
    for (let i = n; i > 0; i--) {
      memory = alloc(node, { value: i, name: `node ${i}`, next });
      next = view(node, memory);
    }
    return memory;
  }
  // Only the head's memory is held; every other node and every name is
  // kept alive by the pointer field that points at it.
  const head = build(50);
  for (let i = 0; i < 10; i++) {
    await turn();
    global.gc();
    const garbage = [];
    for (let j = 0; j < 1000; j++) garbage.push(Buffer.alloc(256, j));
  }
  const out = Buffer.alloc(4096);
  assert.strictEqual(c.walkList(head, out, out.length), (50 * 51) / 2);
  const names = Array.from({ length: 50 }, (_, i) => `node ${i + 1},`).join('');
  assert.strictEqual(out.toString('utf8', 0, out.indexOf(0)), names);
});

test('a char** array from C and one built in JavaScript for C', { skip: c.skip }, () => {
  const words = view(array('char*', 4), c.theWords());
  assert.deepStrictEqual([...words], ['alpha', 'beta', 'gamma', null]);
  const strings = pointer('char*');
  const argv = alloc(array('char*', 4), ['ls', '-l', 'déjà vu', null]);
  const out = Buffer.alloc(64);
  assert.strictEqual(c.joinStrings(argv, out, out.length), 3);
  assert.strictEqual(out.toString('utf8', 0, out.indexOf(0)), 'ls -l déjà vu');
  // The same array through a char** field: a view of one char* that is
  // cast to the whole array.
  const args = struct({ argc: 'int', argv: strings });
  const memory = alloc(args, { argc: 3, argv: view(array('char*', 4), argv) });
  const first = view(args, memory).argv;
  assert.strictEqual(first[0], 'ls');
  assert.deepStrictEqual([...view(array('char*', 4), first)], ['ls', '-l', 'déjà vu', null]);
});

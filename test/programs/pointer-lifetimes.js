'use strict';
// How long what a pointer field points at lives, through the layer given
// as argv[2] ('layout' or 'checked'): for each case, a target written
// into a field of an owner's memory must stay alive (and be what the field
// leads to) while the owner lives, and be collected once the owner is,
// with no call of the layer in between. A second table: whatever memory
// the layer was last given (to view, read, write, dump, terminated) is
// collected once the caller drops it, again with no later call. Prints
// one JSON line { lifetimes: [{ name, kept, value, released: { owner, target } }], located: [{ name, released }] }. Needs --expose-gc.
const path = require('node:path');

const root = process.env.BYTEWELL_ROOT || path.join(__dirname, '..', '..');
const layout = require(path.join(root, 'lib', process.argv[2] === 'checked' ? 'checked/layout' : 'layout'));
const { gcUntil, turn } = require(path.join(root, 'test', 'support', 'gc'));

const { cdef, array, pointer, view, read, write, alloc, dump, terminated } = layout;
const { 'struct item': item, 'struct outer': outer } = cdef(`
  struct item { int value; struct item *next; void *data; };
  struct outer { long tag; struct { short kind; struct item *first; } inner; };
`);
const items = array(item, 4);
const slots = array(pointer(item), 3);

// Each case: make(target) writes a view of the target (an item Buffer)
// into fresh memory, and returns { owner, follow }: the owner's memory (a
// Buffer, which the case keeps nothing else of) and follow(owner), which
// reads the target back through the owner's field as a view of item.
const cases = {
  'a struct view': (target) => {
    const owner = alloc(item);
    view(item, owner).next = view(item, target);
    return { owner, follow: (m) => view(item, m).next };
  },
  'an element view of an array': (target) => {
    const owner = alloc(items);
    view(items, owner)[2].next = view(item, target);
    return { owner, follow: (m) => view(items, m)[2].next };
  },
  'a nested view': (target) => {
    const owner = alloc(outer);
    view(outer, owner).inner.first = view(item, target);
    return { owner, follow: (m) => view(outer, m).inner.first };
  },
  'an array view of pointers': (target) => {
    const owner = alloc(slots);
    view(slots, owner)[1] = view(item, target);
    return { owner, follow: (m) => view(slots, m)[1] };
  },
  'write()': (target) => {
    const owner = alloc(item);
    write(item, owner, 0, { value: 1, next: view(item, target) });
    return { owner, follow: (m) => read(item, m).next };
  },
  'alloc() with a value': (target) => ({
    owner: alloc(outer, { inner: { first: view(item, target) } }),
    follow: (m) => read(outer, m).inner.first,
  }),
  'a void* field': (target) => {
    const owner = alloc(item);
    view(item, owner).data = target;
    return { owner, follow: (m) => view(item, view(item, m).data) };
  },
  // The field written is reached through another pointer, into the middle
  // of a Buffer (an element of an array): the array's memory keeps the
  // target, whatever became of the view the write went through.
  'a field reached through a pointer into an array': (target) => {
    const owner = alloc(items);
    const head = view(item, alloc(item));
    head.next = view(items, owner)[1];
    head.next.next = view(item, target);
    return { owner, follow: (m) => view(items, m)[1].next };
  },
  'a field reached through a void* into an array': (target) => {
    const owner = alloc(items);
    const head = view(item, alloc(item));
    head.data = view(items, owner)[3];
    view(item, head.data).next = view(item, target);
    return { owner, follow: (m) => view(items, m)[3].next };
  },
};

async function settle(rounds = 8) {
  for (let i = 0; i < rounds; i++) {
    await turn();
    global.gc();
  }
}

// What the owner's field leads to, keeping no view of it.
function valueAt(follow, owner) {
  const reached = follow(owner);
  return reached === null ? null : reached.value;
}

async function lifetime(name, make) {
  let target = alloc(item, { value: 41 });
  const targetRef = new WeakRef(target);
  let { owner, follow } = make(target);
  target = null;
  await settle();
  const kept = targetRef.deref() !== undefined;
  const value = valueAt(follow, owner);
  const ownerRef = new WeakRef(owner);
  owner = null;
  follow = null;
  try {
    await gcUntil(() => targetRef.deref() === undefined && ownerRef.deref() === undefined, { rounds: 40 });
  } catch {
    // Told below.
  }
  const released = { owner: ownerRef.deref() === undefined, target: targetRef.deref() === undefined };
  return { name, kept, value, released };
}

// The last memory each operation was given, as each form it takes.
const operations = {
  view: (where) => view(item, where).value,
  read: (where) => read(item, where).value,
  write: (where) => write(item, where, 0, { value: 2 }),
  dump: (where) => dump(item, where),
  terminated: (where) => terminated('int', where),
  'a pointer followed': (where) => view(item, where).next.value,
};
const forms = {
  'a Buffer': (memory) => memory,
  'a Uint8Array': (memory) => new Uint8Array(memory.buffer, memory.byteOffset, memory.length),
  'an ArrayBuffer': (memory) => memory.buffer,
  'an array view': (memory) => view(items, memory),
};

async function located(name, operation, form) {
  let memory = alloc(items, [{ value: 1 }]);
  view(items, memory)[0].next = view(items, memory)[1];
  const ref = new WeakRef(memory.buffer);
  operation(form(memory));
  memory = null;
  try {
    await gcUntil(() => ref.deref() === undefined, { rounds: 40 });
    return { name, released: true };
  } catch {
    return { name, released: false };
  }
}

(async () => {
  const lifetimes = [];
  for (const [name, make] of Object.entries(cases)) lifetimes.push(await lifetime(name, make));
  const last = [];
  for (const [name, operation] of Object.entries(operations)) {
    for (const [kind, form] of Object.entries(forms)) last.push(await located(`${name}, ${kind}`, operation, form));
  }
  process.stdout.write(`${JSON.stringify({ lifetimes, located: last })}\n`);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});

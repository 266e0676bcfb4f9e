'use strict';
// The structure of lib/: no file reaches itself through its requires, and
// the layers of the layout point only down (model <- cdef, access <- edges,
// all of them <- bind).
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');
const lib = path.join(root, 'lib');

function filesUnder(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return filesUnder(full);
    return entry.name.endsWith('.js') ? [full] : [];
  });
}

// Every relative require of a file, resolved, whether at the top or inside
// a function: a require the code makes later is an edge all the same.
function requiresOf(file) {
  const source = fs.readFileSync(file, 'utf8');
  const out = [];
  for (const match of source.matchAll(/require\((['"])(\.{1,2}\/[^'"]+)\1\)/g)) {
    out.push(require.resolve(path.resolve(path.dirname(file), match[2])));
  }
  return out;
}

const graph = new Map(filesUnder(lib).map((file) => [file, requiresOf(file)]));
const name = (file) => path.relative(root, file);

test('no file under lib/ requires itself through others', () => {
  const state = new Map(); // file -> 'open' | 'done'
  const cycles = [];
  const visit = (file, trail) => {
    if (state.get(file) === 'done') return;
    if (state.get(file) === 'open') {
      cycles.push([...trail.slice(trail.indexOf(file)), file].map(name).join(' -> '));
      return;
    }
    state.set(file, 'open');
    for (const next of graph.get(file) || []) visit(next, [...trail, file]);
    state.set(file, 'done');
  };
  for (const file of graph.keys()) visit(file, []);
  assert.deepStrictEqual(cycles, []);
});

test('the layers of the layout point only down', () => {
  const layout = path.join(lib, 'layout');
  // A layer may require its own files and those of the layers it lists.
  const below = {
    model: [],
    cdef: ['model'],
    access: ['model'],
    edges: ['model', 'access'],
    bind: ['model', 'cdef', 'access', 'edges'],
  };
  const layerOf = (file) => {
    const relative = path.relative(layout, file);
    return relative.startsWith('..') ? null : relative.split(path.sep)[0];
  };
  const wrong = [];
  for (const [file, requires] of graph) {
    const layer = layerOf(file);
    if (!(layer in below)) continue;
    for (const required of requires) {
      const target = layerOf(required);
      // The model's one way to the module object is its host record.
      if (target === null && name(file) === path.join('lib', 'layout', 'model', 'host.js')) continue;
      if (target !== layer && !below[layer].includes(target)) wrong.push(`${name(file)} -> ${name(required)}`);
    }
  }
  assert.deepStrictEqual(wrong, []);
});

test('only the host record loads the native add-on among the layout layers', () => {
  const addon = require.resolve(path.join(root, 'index.js'));
  const loaders = [...graph]
    .filter(([file, requires]) => file.startsWith(path.join(lib, 'layout', '')) && requires.includes(addon))
    .map(([file]) => name(file))
    .sort();
  assert.deepStrictEqual(loaders, [
    path.join('lib', 'layout', 'index.js'),
    path.join('lib', 'layout', 'model', 'host.js'),
  ]);
});

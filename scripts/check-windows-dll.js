'use strict';
// Checks the win-x64 binding.node made by scripts/cross-windows.sh by
// reading the PE file itself:
//  - a PE32+ x86-64 DLL exporting napi_register_module_v1 and
//    node_api_module_get_api_version_v1;
//  - no ordinary import of node.exe, and no mingw runtime DLL;
//  - every Node-API import slot (__imp_napi_*, __imp_node_api_*) lies in the
//    delay-load IAT of a descriptor whose DLL is node.exe, and every name
//    there is one that node_api.def lists;
//  - __pfnDliNotifyHook2 holds the address of the add-on's hook, so the
//    delay-load helper calls it.
// GNU ld leaves the optional header's Delay Import Directory entry empty for
// dlltool's delay-import libraries (the loader never reads it: the thunks
// pass their descriptor to __delayLoadHelper2), so the descriptor is found
// through its symbol, as `x86_64-w64-mingw32-nm` reports it.
//   node scripts/check-windows-dll.js <binding.node> <nm output> <node_api.def>
const fs = require('node:fs');

const [dllPath, nmPath, defPath] = process.argv.slice(2);
const image = fs.readFileSync(dllPath);
const failures = [];
const fail = (message) => failures.push(message);

const peOffset = image.readUInt32LE(0x3c);
if (image.toString('latin1', peOffset, peOffset + 4) !== 'PE\0\0') throw new Error('not a PE file');
const coff = peOffset + 4;
const machine = image.readUInt16LE(coff);
const sectionCount = image.readUInt16LE(coff + 2);
const optionalSize = image.readUInt16LE(coff + 16);
const characteristics = image.readUInt16LE(coff + 18);
const optional = coff + 20;
if (machine !== 0x8664) fail(`machine is 0x${machine.toString(16)}, not x86-64`);
if (!(characteristics & 0x2000)) fail('not a DLL');
if (image.readUInt16LE(optional) !== 0x20b) fail('not PE32+');
const imageBase = image.readBigUInt64LE(optional + 24);
const directories = optional + 112;
const directory = (index) => ({
  rva: image.readUInt32LE(directories + 8 * index),
  size: image.readUInt32LE(directories + 8 * index + 4),
});

const sections = [];
for (let i = 0, at = optional + optionalSize; i < sectionCount; i++, at += 40) {
  sections.push({
    name: image.toString('latin1', at, at + 8).replace(/\0+$/, ''),
    virtualSize: image.readUInt32LE(at + 8),
    rva: image.readUInt32LE(at + 12),
    rawSize: image.readUInt32LE(at + 16),
    raw: image.readUInt32LE(at + 20),
  });
}
function offsetOf(rva) {
  for (const s of sections) {
    if (rva >= s.rva && rva < s.rva + Math.max(s.virtualSize, s.rawSize)) {
      if (rva - s.rva >= s.rawSize) return -1; // in .bss-like space
      return s.raw + rva - s.rva;
    }
  }
  throw new Error(`RVA 0x${rva.toString(16)} is in no section`);
}
const cString = (rva) => {
  const at = offsetOf(rva);
  return image.toString('latin1', at, image.indexOf(0, at));
};

// Exports.
const exportDir = directory(0);
const exported = [];
if (exportDir.rva) {
  const at = offsetOf(exportDir.rva);
  const names = image.readUInt32LE(at + 24);
  const nameTable = offsetOf(image.readUInt32LE(at + 32));
  for (let i = 0; i < names; i++) exported.push(cString(image.readUInt32LE(nameTable + 4 * i)));
}
for (const name of ['napi_register_module_v1', 'node_api_module_get_api_version_v1']) {
  if (!exported.includes(name)) fail(`does not export ${name}`);
}

// Ordinary imports.
const imported = [];
for (let at = offsetOf(directory(1).rva); image.readUInt32LE(at + 12) !== 0; at += 20) {
  imported.push(cString(image.readUInt32LE(at + 12)));
}
if (imported.some((name) => /^node\.exe$/i.test(name))) fail('imports node.exe directly');
const runtimes = imported.filter((name) => /^lib(stdc\+\+|gcc_s|winpthread)/i.test(name));
if (runtimes.length) fail(`needs mingw runtime DLLs: ${runtimes.join(', ')}`);

// Symbols, from nm: "<address> <type> <name>".
const symbols = new Map();
for (const line of fs.readFileSync(nmPath, 'utf8').split('\n')) {
  const match = /^([0-9a-f]+) (\w) (\S+)$/.exec(line);
  if (match) symbols.set(match[3], { va: BigInt(`0x${match[1]}`), type: match[2] });
}
const rvaOf = (symbol) => Number(symbol.va - imageBase);

// Delay-load descriptors: Attributes, DllNameRVA, ModuleHandleRVA,
// ImportAddressTableRVA, ImportNameTableRVA, ...
const delayed = [];
for (const [name, symbol] of symbols) {
  if (!name.startsWith('__DELAY_IMPORT_DESCRIPTOR_')) continue;
  const at = offsetOf(rvaOf(symbol));
  const attributes = image.readUInt32LE(at);
  const dll = cString(image.readUInt32LE(at + 4));
  const iat = image.readUInt32LE(at + 12);
  const int = image.readUInt32LE(at + 16);
  if (attributes !== 1) fail(`${name}: attributes ${attributes}, not RVA-based`);
  const functions = [];
  for (let entry = offsetOf(int); image.readBigUInt64LE(entry) !== 0n; entry += 8) {
    const thunk = image.readBigUInt64LE(entry);
    functions.push(thunk >> 63n ? `#${thunk & 0xffffn}` : cString(Number(thunk) + 2));
  }
  delayed.push({ dll, iat, functions });
}
const node = delayed.find((d) => /^node\.exe$/i.test(d.dll));
if (!node) {
  fail('has no delay-load descriptor for node.exe');
} else {
  const listed = new Set(fs.readFileSync(defPath, 'utf8').split(/\s+/));
  const strangers = node.functions.filter((name) => !listed.has(name));
  if (strangers.length) fail(`delay-loads names node_api.def lacks: ${strangers.join(', ')}`);
  const end = node.iat + 8 * node.functions.length;
  const used = [...symbols].filter(([name]) => /^__imp_(napi|node_api)_/.test(name));
  if (used.length === 0) fail('has no Node-API import slots');
  for (const [name, symbol] of used) {
    const rva = rvaOf(symbol);
    if (rva < node.iat || rva >= end) fail(`${name} is not a delay-load slot of node.exe`);
  }
  console.log(
    `delay-loaded from ${node.dll}: ${node.functions.length} functions ` + `(${used.length} used by the add-on)`,
  );
}

// The notification hook the delay-load helper reads.
const hook = symbols.get('__pfnDliNotifyHook2');
const ours = [...symbols].find(([name]) => /BindNodeImports/.test(name));
if (!hook || !ours) {
  fail("lacks __pfnDliNotifyHook2 or the add-on's hook function");
} else {
  const at = offsetOf(rvaOf(hook));
  const value = at < 0 ? 0n : image.readBigUInt64LE(at);
  if (value !== ours[1].va) fail("__pfnDliNotifyHook2 does not point to the add-on's hook");
}
if (!symbols.has('__delayLoadHelper2')) fail('lacks the delay-load helper');

console.log(`exports: ${exported.join(', ')}`);
console.log(`imports: ${imported.join(', ')}`);
const delayDir = directory(13);
console.log(`Delay Import Directory entry: rva 0x${delayDir.rva.toString(16)} size ${delayDir.size}`);
if (failures.length) {
  for (const message of failures) console.error(`check-windows-dll: ${dllPath}: ${message}`);
  process.exit(1);
}
console.log(`check-windows-dll: ${dllPath} is a win-x64 add-on bound to node.exe through its delay-load hook`);

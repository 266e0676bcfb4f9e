'use strict';
// The layout calculator: C's placement rules in, offsets out. It touches no
// memory and knows types only by kind, size and alignment.
//
// members: [{ name (string or null), type, bitWidth?, align?, packed? }]
// options: { pack?, packed?, align?, bitfields?: 'sysv' | 'arm64' | 'ms' }
// abi: the ABI record (abi.js), whose rules serve where options name none:
//      its bitfields, and its compiler ('gcc' or 'clang').
// returns { size, align, fields, flexible }.
//
// 'sysv' is what gcc and clang do on Linux x64: a bitfield goes at the next
// free bit unless it would cross a boundary of its type's alignment, and
// only named bitfields align the struct. 'arm64' is what gcc does on Linux
// for arm64: the same, except that unnamed bitfields align the struct too,
// zero-width ones even when packed. 'ms' is what MSVC and mingw-w64 gcc do:
// adjacent bitfields whose types have the same size share one unit of that
// size; anything else starts a new unit.

const roundUp = (value, to) => Math.ceil(value / to) * to;

// The alignment a member asks for, after packing and explicit alignment.
function memberAlign(member, options) {
  let align = member.packed || options.packed ? 1 : member.type.align;
  if (member.align) align = Math.max(align, member.align);
  if (options.pack) align = Math.min(align, options.pack);
  return align;
}

// The alignment a bitfield's type gives its unit, after packing.
function bitfieldAlign(member, options) {
  const align = member.packed || options.packed ? 1 : member.type.align;
  return options.pack ? Math.min(align, options.pack) : align;
}

// What a named bitfield adds to its aggregate's alignment (gcc and clang,
// not ms): under a '#pragma pack', its type's up to the pack, packed or not.
function recordAlign(member, options) {
  return options.pack ? Math.min(member.type.align, options.pack) : bitfieldAlign(member, options);
}

// The alignment an explicit aligned(n) gives a bitfield (1 without one).
// Under a '#pragma pack', gcc caps it at the pack; clang drops one past it
// (0: it places nothing, not even at a byte).
function explicitAlign(member, options, compiler) {
  if (!member.align) return 1;
  if (!options.pack) return member.align;
  if (compiler === 'clang' && member.align > options.pack) return 0;
  return Math.min(member.align, options.pack);
}

// gcc: a bitfield may not span more alignment units of its type than the
// type itself holds. clang: it may not run past its type's size from the
// last boundary of its alignment. The two differ only for a type aligned
// beyond its size (a typedef with aligned(n)).
function crossesUnit(bitpos, width, type, compiler) {
  const unit = type.align * 8;
  const start = bitpos % unit;
  if (compiler === 'clang') return start + width > type.size * 8;
  return Math.ceil((start + width) / unit) > (type.size * 8) / unit;
}

function placeBitfield(fields, member, bitpos) {
  if (member.name !== null) {
    fields.push({
      name: member.name,
      type: member.type,
      offset: Math.floor(bitpos / 8),
      bitOffset: bitpos % 8,
      bitWidth: member.bitWidth,
    });
  }
}

function layoutStruct(members, options, abi) {
  const fields = [];
  const rules = options.bitfields || abi.bitfields;
  const ms = rules === 'ms';
  const arm64 = rules === 'arm64';
  const { compiler } = abi;
  let bitpos = 0;
  let align = 1;
  let run = null; // ms: the open unit of bitfields, { size, remaining } in bits
  let flexible = false;

  for (const member of members) {
    const { type, bitWidth } = member;
    if (bitWidth === undefined) {
      if (run) {
        bitpos += run.remaining;
        run = null;
      }
      const fieldAlign = memberAlign(member, options);
      const offset = roundUp(Math.ceil(bitpos / 8), fieldAlign);
      fields.push({ name: member.name, type, offset });
      bitpos = (offset + type.size) * 8;
      align = Math.max(align, fieldAlign);
      flexible = type.kind === 'array' && type.length === 0;
      continue;
    }
    const unitAlign = bitfieldAlign(member, options);
    if (ms) {
      if (bitWidth === 0) {
        // Ends the open unit; ignored when no bitfield precedes it. Its
        // type aligns the struct even when packed (not beyond a pack).
        if (run) {
          bitpos = roundUp(bitpos + run.remaining, unitAlign * 8);
          run = null;
          align = Math.max(align, options.pack ? Math.min(type.align, options.pack) : type.align);
        }
        continue;
      }
      // An explicit alignment counts only where a new unit starts.
      // A unit of the same size as a full one follows it directly.
      if (run && run.size === type.size * 8 && run.remaining < bitWidth) {
        bitpos += run.remaining;
        run = { size: type.size * 8, remaining: type.size * 8 };
      } else if (!run || run.size !== type.size * 8) {
        if (run) bitpos += run.remaining;
        bitpos = roundUp(bitpos, Math.max(unitAlign, explicitAlign(member, options, compiler)) * 8);
        run = { size: type.size * 8, remaining: type.size * 8 };
      }
      placeBitfield(fields, member, bitpos);
      run.remaining -= bitWidth;
      bitpos += bitWidth;
      // Packed, an aligned(n) places the unit but aligns the struct no more.
      align = Math.max(
        align,
        unitAlign,
        member.packed || options.packed ? 1 : explicitAlign(member, options, compiler),
      );
      continue;
    }
    if (bitWidth === 0) {
      // Pads to the type's next boundary, packed or not.
      bitpos = roundUp(bitpos, type.align * 8);
      if (arm64) align = Math.max(align, type.align);
      continue;
    }
    const free = member.packed || options.packed || options.pack;
    if (member.align && explicitAlign(member, options, compiler) > 0) {
      bitpos = roundUp(bitpos, explicitAlign(member, options, compiler) * 8);
    }
    if (!free && crossesUnit(bitpos, bitWidth, type, compiler)) bitpos = roundUp(bitpos, type.align * 8);
    placeBitfield(fields, member, bitpos);
    bitpos += bitWidth;
    // An unnamed one is placed by its aligned(n) but aligns nothing (but on arm64).
    if (member.name !== null || arm64) {
      align = Math.max(align, recordAlign(member, options), explicitAlign(member, options, compiler));
    }
  }
  if (run) bitpos += run.remaining;
  if (options.align) align = Math.max(align, options.align);
  return { size: roundUp(Math.ceil(bitpos / 8), align), align, fields, flexible };
}

function layoutUnion(members, options, abi) {
  const { compiler } = abi;
  const fields = [];
  const rules = options.bitfields || abi.bitfields;
  const ms = rules === 'ms';
  const arm64 = rules === 'arm64';
  let size = 0;
  let align = 1;
  for (const member of members) {
    const { type, bitWidth } = member;
    if (bitWidth === undefined) {
      fields.push({ name: member.name, type, offset: 0 });
      size = Math.max(size, type.size);
      align = Math.max(align, memberAlign(member, options));
      continue;
    }
    placeBitfield(fields, member, 0);
    if (bitWidth === 0) {
      if (arm64) align = Math.max(align, type.align);
      continue;
    }
    // Its bytes, rounded up by the union's alignment (a full unit unless packed).
    size = Math.max(size, Math.ceil(bitWidth / 8));
    if (ms) {
      const explicit = member.packed || options.packed ? 1 : explicitAlign(member, options, compiler);
      align = Math.max(align, bitfieldAlign(member, options), explicit);
    } else if (arm64 || member.name !== null) {
      align = Math.max(align, recordAlign(member, options), explicitAlign(member, options, compiler));
    }
  }
  if (options.align) align = Math.max(align, options.align);
  return { size: roundUp(size, align), align, fields, flexible: false };
}

function layout(kind, members, options, abi) {
  return kind === 'union' ? layoutUnion(members, options, abi) : layoutStruct(members, options, abi);
}

module.exports = { layout };

'use strict';
// Cases for the add-on's fast paths, each checked against what the path it
// short-cuts gives. The scans and readCString choose AVX2 at run time where
// the CPU has it; BYTEWELL_NO_AVX2 makes them take the paths without it
// (SSE2 blocks, strlen), and the scan and string tests run again under it
// in a child, so both paths meet the same cases.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { address, hexAddress, readCString, _reinterpretUntilZeros, NULL } = require('../..');
const { runNode, assertCleanExit } = require('../support/child');

test('hexAddress gives every digit at every position', () => {
  // The digits are made by arithmetic on whole words: each digit value in
  // each of the 16 places, alone and over a background of Fs.
  for (let place = 0n; place < 16n; place++) {
    for (let digit = 0n; digit < 16n; digit++) {
      for (const background of [0n, 0xffffffffffffffffn]) {
        const value = (background & ~(0xfn << (4n * place))) | (digit << (4n * place));
        // NULL plus an offset is the offset itself: the values that a
        // Number offset holds exactly (all of them on the zero background).
        const offset = Number(BigInt.asIntN(64, value));
        if (BigInt.asUintN(64, BigInt(offset)) !== value) continue;
        assert.strictEqual(hexAddress(NULL, offset), value.toString(16).toUpperCase().padStart(16, '0'));
      }
    }
  }
});

// Units at 0, size, 2 * size, ... compared byte by byte.
function referenceScan(buf, size, start) {
  for (let i = 0; ; i += size) {
    let k = 0;
    while (k < size && buf[start + i + k] === 0) k++;
    if (k === size) return i;
    if (start + i + size > buf.length) throw new Error('reference scan ran off the buffer');
  }
}

const POINTER_ONLY = Symbol.for('nodejs.bytewell.pointer_only');

function scanLength(buf, size, start) {
  const view = _reinterpretUntilZeros(buf, size, start);
  return view[POINTER_ONLY] ? 0 : view.length;
}

// Memory with no zero unit on any grid: every byte non-zero, or every other
// byte zero (then no block can be passed over for want of zero bytes).
const FILLS = {
  'no zero byte': (buf) => buf.fill(0xa5),
  'zero bytes in every unit': (buf) => {
    for (let i = 0; i < buf.length; i++) buf[i] = i % 2 === 0 ? 0x41 : 0;
  },
};

test('scans find terminators around 128-byte group edges, from every phase', () => {
  const buf = Buffer.alloc(2048);
  const base = address(buf);
  const edge = ((128 - (base % 128)) % 128) + 512; // 128-byte aligned
  for (const [fillName, fill] of Object.entries(FILLS)) {
    for (const size of [2, 4, 8]) {
      for (let phase = 0; phase < 128; phase += phase < 16 ? 1 : 7) {
        const start = edge - 256 + phase;
        for (const distance of [-2 * size, -size, 0, size, 128, 129 + size]) {
          fill(buf);
          buf.fill(0, 1900);
          // The first unit at or past edge + distance is all zeros...
          const unit = Math.ceil((edge + distance - start) / size);
          const at = start + unit * size;
          buf.fill(0, at, at + size);
          // ...and zeros that straddle the unit grid just before it do not
          // count.
          buf.fill(0, at - size + 1, at);
          if (at - size + 1 > start) buf[at - size] = 0x41;
          const expected = referenceScan(buf, size, start);
          assert.strictEqual(
            scanLength(buf, size, start),
            expected,
            `${fillName}: size ${size}, address mod 128 ${(base + start) % 128}, ` + `terminator at +${expected}`,
          );
        }
      }
    }
  }
});

test('scans find terminators around a page edge, from every phase', () => {
  // Loads are made from the address itself and only within one page:
  // 128 bytes, 32 bytes, then unit by unit up to the edge.
  const PAGE = 4096;
  const buf = Buffer.alloc(3 * PAGE);
  const base = address(buf);
  const edge = ((PAGE - (base % PAGE)) % PAGE) + PAGE; // a page boundary in buf
  for (const [fillName, fill] of Object.entries(FILLS)) {
    for (const size of [2, 4, 8]) {
      for (let start = edge - 300; start < edge + 2 * size; start += start < edge - 140 ? 37 : 1) {
        for (let at = edge - 48 - ((((edge - 48 - start) % size) + size) % size); at <= edge + 2 * size; at += size) {
          if (at < start) continue;
          fill(buf);
          buf.fill(0, buf.length - 64);
          buf.fill(0, at, at + size);
          buf.fill(0, at - size + 1, at);
          if (at - size >= start) buf[at - size] = 0x41;
          const expected = referenceScan(buf, size, start);
          assert.strictEqual(expected, at - start);
          assert.strictEqual(
            scanLength(buf, size, start),
            expected,
            `${fillName}: size ${size}, ${edge - start} bytes before the page edge, terminator at +${expected}`,
          );
        }
      }
    }
  }
});

test('scans over a long run of memory with no terminator until its end', () => {
  const length = (1 << 20) + 4096;
  const buf = Buffer.alloc(length + 64);
  for (const [fillName, fill] of Object.entries(FILLS)) {
    fill(buf);
    buf.fill(0, length);
    for (const size of [1, 2, 4, 8]) {
      for (const start of [0, 1, 2, 3, 4, 5, 6, 7, 63, 64, 127, 200]) {
        assert.strictEqual(
          scanLength(buf, size, start),
          referenceScan(buf, size, start),
          `${fillName}: size ${size}, start ${start}`,
        );
      }
    }
  }
});

test('readCString reads ASCII and UTF-8 alike from every alignment', () => {
  // ASCII strings are measured and checked in one pass and made as Latin-1;
  // a byte of 0x80 or more anywhere before the terminator sends the string
  // through UTF-8 decoding. Both must read as toString('utf8') does.
  const buf = Buffer.alloc(512);
  const base = address(buf);
  const first = (64 - (base % 64)) % 64; // a 64-byte aligned offset
  const marks = [
    ['ASCII', null],
    ['é', Buffer.from('é')],
    ['a lone 0x80', Buffer.from([0x80])],
    ['0xff', Buffer.from([0xff])],
    ['✓', Buffer.from('✓')],
  ];
  for (let phase = 0; phase < 64; phase += phase < 8 ? 1 : 9) {
    const start = first + phase;
    for (const length of [0, 1, 63 - phase, 64 - phase, 65, 130, 200]) {
      for (const [name, mark] of marks) {
        for (const at of mark ? [0, length >> 1, length - mark.length, 64 - phase, 64 - phase - 1] : [0]) {
          if (mark && (at < 0 || at + mark.length > length)) continue;
          buf.fill(0x41 + (phase % 26));
          if (mark) mark.copy(buf, start + at);
          buf[start + length] = 0;
          // A non-ASCII byte just past the terminator must not matter.
          buf[start + length + 1] = 0xc3;
          const label = `${name} at ${at}, length ${length}, address mod 64 ${(base + start) % 64}`;
          assert.strictEqual(readCString(buf, start), buf.toString('utf8', start, start + length), label);
        }
      }
    }
  }
});

test('the paths without AVX2 pass the scan and string tests as well', {
  skip: process.env.BYTEWELL_NO_AVX2 !== undefined,
}, async () => {
  const result = await runNode({
    flags: ['--expose-gc', '--test'],
    file: path.join(__dirname, 'cstrings.test.js'),
    args: [__filename],
    env: { BYTEWELL_NO_AVX2: '1' },
  });
  assertCleanExit(result, 'scan and string tests with BYTEWELL_NO_AVX2');
});

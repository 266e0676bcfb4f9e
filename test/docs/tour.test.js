'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runNode, assertCleanExit } = require('../support/child');

test('the tour runs over real memory and shows what it found', async () => {
  const result = await runNode({ file: path.join(__dirname, '..', '..', 'examples', 'tour.js') });
  assertCleanExit(result, 'tour');
  for (const line of [
    /^struct Item: \{"id":0,"value":8,"name":16,"owner":24\} size 48$/m,
    /^item\.name holds 0x([0-9A-F]{16}) = address of the string 0x\1$/m,
    /^item: id 7, value 3\.25, name "widget", owner \{"team":"tools"\}$/m,
    /^int64 2\^53 -> 9007199254740992 \| 2\^53 \+ 1 -> "9007199254740993"$/m,
    /^uint64 0xFFFFFFFFFFFFFFFF -> "18446744073709551615" \| same bytes as int64 -> -1$/m,
    /"héllo"$/m,
    /^item\.owner after clearing: undefined$/m,
    /^ {2}\/\* 48 \*\/ char\* tm_zone;$/m,
    /^struct tm from (gmtime_r: 2026-01-02 03:04:05 GMT|JavaScript: 2026-01-02 03:04:05 UTC)$/m,
    /^read\(struct tm\): \{"tm_sec":5,"tm_min":4,"tm_hour":3,"tm_mday":2,"tm_mon":0,"tm_year":126,"tm_wday":5,"tm_yday":1,/m,
  ]) {
    assert.match(result.stdout, line);
  }
});

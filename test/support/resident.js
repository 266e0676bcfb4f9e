'use strict';
// The process's resident memory in MiB, counting only anonymous pages where
// the system reports them apart (Linux: RssAnon in /proc/self/status).
// The file pages of the host's own binary, 40 MiB and more, leave and come
// back as the kernel reclaims memory for other processes: that moves the
// whole resident set by tens of MiB with nothing allocated or freed.
const fs = require('node:fs');

function residentMiB() {
  let status = '';
  try {
    status = fs.readFileSync('/proc/self/status', 'utf8');
  } catch {
    // Not Linux: the whole resident set is what there is.
  }
  const match = /^RssAnon:\s+(\d+) kB$/m.exec(status);
  return match ? Number(match[1]) / 1024 : process.memoryUsage.rss() / (1 << 20);
}

module.exports = { residentMiB };

// Linux: scans copy through process_vm_readv on this very process, which
// answers EFAULT where a load would fault. Whether a range is readable is
// asked with FUTEX_CMP_REQUEUE (below), writability with FUTEX_WAKE_OP, whose
// operation is an atomic add of 0 to a word: the kernel faults it in for
// writing exactly as a store would and fails with EFAULT where a store would
// fault, yet the word never changes, not even for a moment, so a thread writing
// it at the same time loses nothing. (process_vm_writev would need bytes to
// write; writing back bytes just read can undo another thread's store made in
// between.) Where a sandbox forbids a call, a write() of the bytes to a pipe
// of the probe's own answers instead: the kernel's copy out of this process
// fails with EFAULT where a load would fault. Long ranges take their holes
// from /proc/self/maps, and then touch what the list cannot vouch for:
// pages of a file near its end (a load past the end raises SIGBUS) and
// guard markers, which the kernel lists per page in /proc/self/pagemap.
#if defined(__linux__)

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "memory_probe.h"
#include "zero_units.h"

namespace bytewell::probe {

namespace {

constexpr uint64_t kTop = ~uint64_t{0};
// Up to this many pages a range is asked page by page (a system call of
// about 0.4 us each); reading the mapping list costs about a hundred of them.
constexpr uint64_t kPagesAskedOneByOne = 64;

uint64_t PageStart(uint64_t address) { return address & ~(PageSize() - 1); }

// Bytes from `address` up to `length`, cut where the address space ends.
uint64_t InAddressSpace(uint64_t address, uint64_t length) {
  return std::min(length, kTop - address + (address == 0 ? 0 : 1));
}

bool Forbidden(int error) { return error == EPERM || error == ENOSYS; }

// One line of /proc/self/maps: "start-end perms offset dev inode path".
struct Mapping {
  uint64_t start;
  uint64_t end;
  bool read;
  bool write;
  // A file (or a shared or secret memory object) stands behind it: pages
  // past the file's end are listed and fault.
  bool file;
};

bool ParseMapping(const char* line, Mapping* out) {
  char* rest = nullptr;
  out->start = std::strtoull(line, &rest, 16);
  if (*rest != '-') return false;
  out->end = std::strtoull(rest + 1, &rest, 16);
  if (*rest != ' ') return false;
  out->read = rest[1] == 'r';
  out->write = rest[2] == 'w';
  // Past the permissions, the offset and the device: the inode.
  char* field = rest + 1;
  for (int skip = 0; skip < 3 && field != nullptr; ++skip) {
    field = std::strchr(field, ' ');
    if (field != nullptr) ++field;
  }
  out->file = field != nullptr && std::strtoull(field, nullptr, 10) != 0;
  return true;
}

// What the mapping list says of a range: how far from its start the
// regions follow each other with the permission, and the file-backed
// regions within that.
struct Listed {
  uint64_t reached = 0;
  static constexpr int kFiles = 64;
  uint64_t file_start[kFiles] = {};
  uint64_t file_end[kFiles] = {};
  int files = 0;
  // More file-backed regions than kept: every page past the last kept one
  // is touched.
  bool more_files = false;
};

std::string ReadMaps() {
  std::string text;
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[8192];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

// The mapping list in order of addresses; regions that follow each other
// with the permission extend the answer.
Listed ListedRange(uint64_t address, uint64_t length, Access access) {
  const std::string maps = ReadMaps();
  Listed listed;
  uint64_t reached = address;
  const uint64_t end = address + length;
  size_t at = 0;
  while (at < maps.size() && reached < end) {
    size_t eol = maps.find('\n', at);
    if (eol == std::string::npos) eol = maps.size();
    Mapping m{};
    std::string line = maps.substr(at, eol - at);
    at = eol + 1;
    if (!ParseMapping(line.c_str(), &m)) continue;
    if (m.end <= reached) continue;
    if (m.start > reached) break;
    if (!(access == Access::kRead ? m.read : m.write)) break;
    if (m.file) {
      if (listed.files < Listed::kFiles) {
        listed.file_start[listed.files] = reached;
        listed.file_end[listed.files] = std::min(m.end, end);
        ++listed.files;
      } else {
        listed.more_files = true;
      }
    }
    reached = m.end;
  }
  listed.reached = std::min(reached, end) - address;
  return listed;
}

bool OpenPipe(ProbeState& state) {
  if (state.pipe_write >= 0) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  state.pipe_read = fds[0];
  state.pipe_write = fds[1];
  return true;
}

// Copies up to `n` bytes at `from` through the probe's pipe: write() copies
// them out of this process's memory as a load would read them, failing with
// EFAULT at the first page a load would fault on (a hole, a page past a
// file's end, a guard marker), and reaches memfd_secret memory, which
// process_vm_readv cannot. Returns the bytes copied, or -1 with no pipe.
int64_t CopyThroughPipe(ProbeState& state, unsigned char* to, uint64_t from,
                        uint64_t n) {
  if (!OpenPipe(state)) return -1;
  constexpr uint64_t kChunk = 16384;  // well below a pipe's 64 KiB
  uint64_t done = 0;
  while (done < n) {
    const uint64_t want = std::min(n - done, kChunk);
    // The system call itself: a sanitizer's write() would check the bytes
    // as its own, and they may be no live object's.
    ssize_t wrote = static_cast<ssize_t>(syscall(
        SYS_write, state.pipe_write, reinterpret_cast<const void*>(from + done),
        static_cast<size_t>(want)));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    uint64_t drained = 0;
    while (drained < static_cast<uint64_t>(wrote)) {
      ssize_t got = read(state.pipe_read, to + done + drained,
                         static_cast<size_t>(wrote) - drained);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return static_cast<int64_t>(done + drained);
      drained += static_cast<uint64_t>(got);
    }
    done += drained;
    if (static_cast<uint64_t>(wrote) < want) break;
  }
  return static_cast<int64_t>(done);
}

// Copies bytes the mapping list calls readable. They may lie in a heap
// block's margins, which AddressSanitizer would report: like the C
// library's own scanners, this copy is not instrumented.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
void CopyMapped(unsigned char* to, uint64_t from, uint64_t n) {
  const volatile unsigned char* bytes =
      reinterpret_cast<const volatile unsigned char*>(from);
  for (uint64_t i = 0; i < n; ++i) to[i] = bytes[i];
}

// One kernel read of the aligned word of every page the range touches:
// FUTEX_CMP_REQUEUE loads the word to compare it (and, with both counts 0,
// moves no waiter whatever it finds), failing with EFAULT where a load
// would fault. It answers in a third of the time of a one-byte
// process_vm_readv here (see docs/checked-mode.md), and sandboxes that
// forbid process_vm_readv allow it. Returns false when it is forbidden.
bool ReadablePages(uint64_t address, uint64_t length, uint64_t* accessible) {
  const uint64_t end = address + length;
  for (uint64_t at = address; at < end;) {
    uint32_t* word = reinterpret_cast<uint32_t*>(at & ~uint64_t{3});
    long moved =
        syscall(SYS_futex, word, FUTEX_CMP_REQUEUE | FUTEX_PRIVATE_FLAG, 0,
                nullptr, word, 0);
    if (moved < 0 && errno != EAGAIN) {
      if (Forbidden(errno)) return false;
      *accessible = (at == address ? address : PageStart(at)) - address;
      return true;
    }
    at = PageStart(at) + PageSize();
    if (at == 0) break;
  }
  *accessible = length;
  return true;
}

// An atomic add of 0 to the aligned word of every page the range touches.
bool WritablePages(uint64_t address, uint64_t length, uint64_t* accessible) {
  const uint64_t end = address + length;
  const int op = FUTEX_OP(FUTEX_OP_ADD, 0, FUTEX_OP_CMP_EQ, 0);
  for (uint64_t at = address; at < end;) {
    uint32_t* word = reinterpret_cast<uint32_t*>(at & ~uint64_t{3});
    // Wakes no one: both wake counts are 0.
    long woken = syscall(SYS_futex, word, FUTEX_WAKE_OP | FUTEX_PRIVATE_FLAG, 0,
                         nullptr, word, op);
    if (woken < 0) {
      if (Forbidden(errno)) return false;
      *accessible = (at == address ? address : PageStart(at)) - address;
      return true;
    }
    at = PageStart(at) + PageSize();
    if (at == 0) break;
  }
  *accessible = length;
  return true;
}

// Bytes from `address` readable (or writable) by touching every page: the
// futex calls, or where a sandbox forbids them the pipe (writability then
// from the mapping list, and each page touched for reading).
uint64_t TouchedBytes(ProbeState& state, uint64_t address, uint64_t length,
                      Access access) {
  uint64_t accessible = 0;
  bool& forbidden =
      access == Access::kRead ? state.read_by_maps : state.write_by_maps;
  if (!forbidden) {
    bool asked = access == Access::kRead
                     ? ReadablePages(address, length, &accessible)
                     : WritablePages(address, length, &accessible);
    if (asked) return accessible;
    forbidden = true;
  }
  uint64_t limit = length;
  if (access == Access::kWrite) {
    limit = ListedRange(address, length, access).reached;
  }
  const uint64_t end = address + limit;
  for (uint64_t at = address; at < end;) {
    unsigned char byte = 0;
    const int64_t copied = CopyThroughPipe(state, &byte, at, 1);
    if (copied < 0) {
      // No pipe to be had: the mapping list is the last answer left.
      return ListedRange(address, limit, Access::kRead).reached;
    }
    if (copied == 0) return (at == address ? address : PageStart(at)) - address;
    at = PageStart(at) + PageSize();
    if (at == 0) break;
  }
  return limit;
}

// Whether one page can be touched (as TouchedBytes touches).
bool Touches(ProbeState& state, uint64_t page, Access access) {
  return TouchedBytes(state, page, 1, access) == 1;
}

// The first page from `start` below `end` (file-backed, so the pages that
// fault are the last ones: those past the file's end) that cannot be
// touched, or `end`. Touches O(log n) pages.
uint64_t FirstUntouchable(ProbeState& state, uint64_t start, uint64_t end,
                          Access access) {
  uint64_t last = PageStart(end - 1);
  if (Touches(state, last, access)) return end;
  uint64_t low = PageStart(start);
  if (!Touches(state, low, access)) return start;
  // low touches, last does not.
  while (last - low > PageSize()) {
    const uint64_t mid = PageStart(low + (last - low) / 2);
    if (Touches(state, mid, access)) {
      low = mid;
    } else {
      last = mid;
    }
  }
  return last;
}

// PAGEMAP_SCAN of linux/fs.h, for kernel headers that lack it.
struct PageRegion {
  uint64_t start;
  uint64_t end;
  uint64_t categories;
};
struct PageScanArgument {
  uint64_t size;
  uint64_t flags;
  uint64_t start;
  uint64_t end;
  uint64_t walk_end;
  uint64_t vec;
  uint64_t vec_len;
  uint64_t max_pages;
  uint64_t category_inverted;
  uint64_t category_mask;
  uint64_t category_anyof_mask;
  uint64_t return_mask;
};
constexpr unsigned long kPageMapScan = _IOWR('f', 16, PageScanArgument);
constexpr uint64_t kPageIsGuard = uint64_t{1} << 8;
constexpr int kGuardInstall = 102;  // MADV_GUARD_INSTALL

// The first guard marker in [start, end) by the kernel's per-page list, or
// `end`; false when the list cannot answer.
bool FirstGuardListed(ProbeState& state, uint64_t start, uint64_t end,
                      uint64_t* first) {
  if (state.pagemap < 0) {
    state.pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (state.pagemap < 0) return false;
  }
  PageRegion region{};
  PageScanArgument scan{};
  scan.size = sizeof(scan);
  scan.start = PageStart(start);
  scan.end = end;
  scan.vec = reinterpret_cast<uint64_t>(&region);
  scan.vec_len = 1;
  scan.category_mask = kPageIsGuard;
  scan.return_mask = kPageIsGuard;
  long found = ioctl(state.pagemap, kPageMapScan, &scan);
  if (found < 0) return false;
  *first = found == 0 ? end : std::max(region.start, start);
  return true;
}

// Whether this kernel has guard markers at all: one installed in a page of
// the probe's own, then unmapped.
bool KernelHasGuards() {
  void* page =
      mmap(nullptr, PageSize(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return true;
  const bool has = madvise(page, PageSize(), kGuardInstall) == 0;
  munmap(page, PageSize());
  return has;
}

// The bytes of [address, address + length), all listed with the
// permission, up to the first guard marker.
uint64_t BeforeGuards(ProbeState& state, uint64_t address, uint64_t length,
                      Access access) {
  if (length == 0) return 0;
  const uint64_t end = address + length;
  if (state.guards == 0 || state.guards == 1) {
    uint64_t first = end;
    if (FirstGuardListed(state, address, end, &first)) {
      state.guards = 1;
      return first - address;
    }
    state.guards = KernelHasGuards() ? 3 : 2;
  }
  if (state.guards == 2) return length;
  return TouchedBytes(state, address, length, access);
}

// A long range: the mapping list finds its holes, the per-page list its
// guard markers, and the pages of files that may end inside it are touched.
uint64_t LongRange(ProbeState& state, uint64_t address, uint64_t length,
                   Access access) {
  const Listed listed = ListedRange(address, length, access);
  uint64_t reached = BeforeGuards(state, address, listed.reached, access);
  for (int i = 0; i < listed.files; ++i) {
    const uint64_t start = listed.file_start[i];
    if (start >= address + reached) break;
    const uint64_t end = std::min(listed.file_end[i], address + reached);
    const uint64_t stop = FirstUntouchable(state, start, end, access);
    if (stop < end) return stop - address;
  }
  if (listed.more_files && listed.files > 0) {
    const uint64_t from = listed.file_end[listed.files - 1];
    if (from < address + reached) {
      return from - address +
             TouchedBytes(state, from, address + reached - from, access);
    }
  }
  return reached;
}

}  // namespace

ProbeState::~ProbeState() {
  if (pipe_read >= 0) close(pipe_read);
  if (pipe_write >= 0) close(pipe_write);
  if (pagemap >= 0) close(pagemap);
}

uint64_t PageSize() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

const char* ScanMethod(const ProbeState& state) {
  return state.scan_by_maps ? "write() to a pipe" : "process_vm_readv";
}

const char* MethodFor(const ProbeState& state, Access access) {
  if (access == Access::kRead) {
    return state.read_by_maps ? "write() to a pipe" : "futex";
  }
  return state.write_by_maps ? "/proc/self/maps and write() to a pipe"
                             : "futex";
}

uint64_t AccessibleBytes(ProbeState& state, uint64_t address, uint64_t length,
                         Access access) {
  if (length == 0) return 0;
  const uint64_t span = InAddressSpace(address, length);
  if (span == 0) return 0;
  // A long range is answered by the lists, with a system call only for
  // the pages they cannot vouch for, rather than by one per page.
  if (span / PageSize() <= kPagesAskedOneByOne) {
    return TouchedBytes(state, address, span, access);
  }
  return LongRange(state, address, span, access);
}

ScanResult ScanForZeros(ProbeState& state, uint64_t address, uint32_t unit,
                        uint64_t limit) {
  ZeroUnits units(unit, limit);
  ScanResult result;
  unsigned char copy[16384];
  // Most strings are short: the first copy is small, later ones grow.
  uint64_t chunk = 256;
  while (!units.done()) {
    const uint64_t at = address + units.offset();
    if (at < address || (at == 0 && units.offset() != 0)) {
      result.unreadable = true;  // wrapped past the top
      result.unreadable_at = units.offset();
      return result;
    }
    // Up to the end of the page, or several whole pages.
    const uint64_t to_page_end = PageStart(at) + PageSize() - at;
    uint64_t n = std::min<uint64_t>(units.wanted(), chunk);
    chunk = std::min<uint64_t>(chunk * 16, sizeof(copy));
    if (n > to_page_end) {
      n = to_page_end + (n - to_page_end) / PageSize() * PageSize();
    }
    if (state.scan_by_maps) {
      const int64_t piped = CopyThroughPipe(state, copy, at, n);
      if (piped > 0) {
        units.Feed(copy, static_cast<uint64_t>(piped));
        continue;
      }
      if (piped < 0) {
        // No pipe to be had: in place, what touching every page proves.
        const uint64_t readable = TouchedBytes(state, at, n, Access::kRead);
        if (readable > 0) {
          CopyMapped(copy, at, readable);
          units.Feed(copy, readable);
          continue;
        }
      }
      result.unreadable = true;
      result.unreadable_at = units.offset();
      return result;
    }
    struct iovec local = {copy, static_cast<size_t>(n)};
    struct iovec remote = {reinterpret_cast<void*>(at), static_cast<size_t>(n)};
    ssize_t copied = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (copied < 0 && Forbidden(errno)) {
      state.scan_by_maps = true;
      continue;
    }
    if (copied > 0) {
      units.Feed(copy, static_cast<uint64_t>(copied));
      continue;
    }
    {
      // process_vm_readv cannot reach some memory a load can
      // (memfd_secret): the pipe decides.
      const int64_t piped = CopyThroughPipe(state, copy, at, n);
      if (piped > 0) {
        units.Feed(copy, static_cast<uint64_t>(piped));
        continue;
      }
    }
    if (n > to_page_end) {
      // Several pages failed at once: find the first bad one page by page.
      uint64_t one = std::min(n, to_page_end);
      local.iov_len = remote.iov_len = static_cast<size_t>(one);
      copied = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
      if (copied > 0) {
        units.Feed(copy, static_cast<uint64_t>(copied));
        continue;
      }
    }
    result.unreadable = true;
    result.unreadable_at = units.offset();
    return result;
  }
  result.length = units.result();
  return result;
}

}  // namespace bytewell::probe

#endif  // __linux__

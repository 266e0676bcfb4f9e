// Linux: scans copy through process_vm_readv on this very process, which
// answers EFAULT where a load would fault. Whether a range is readable is
// asked with FUTEX_CMP_REQUEUE (below), writability with FUTEX_WAKE_OP, whose
// operation is an atomic add of 0 to a word: the kernel faults it in for
// writing exactly as a store would and fails with EFAULT where a store would
// fault, yet the word never changes, not even for a moment, so a thread writing
// it at the same time loses nothing. (process_vm_writev would need bytes to
// write; writing back bytes just read can undo another thread's store made in
// between.) Where a sandbox forbids either call, /proc/self/maps answers.
#if defined(__linux__)

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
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
};

bool ParseMapping(const char* line, Mapping* out) {
  char* rest = nullptr;
  out->start = std::strtoull(line, &rest, 16);
  if (*rest != '-') return false;
  out->end = std::strtoull(rest + 1, &rest, 16);
  if (*rest != ' ') return false;
  out->read = rest[1] == 'r';
  out->write = rest[2] == 'w';
  return true;
}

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
uint64_t AccessibleByMaps(uint64_t address, uint64_t length, Access access) {
  const std::string maps = ReadMaps();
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
    reached = m.end;
  }
  return std::min(reached, end) - address;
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

}  // namespace

uint64_t PageSize() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

const char* ScanMethod(const ProbeState& state) {
  return state.scan_by_maps ? "/proc/self/maps" : "process_vm_readv";
}

const char* MethodFor(const ProbeState& state, Access access) {
  if (access == Access::kRead) {
    return state.read_by_maps ? "/proc/self/maps" : "futex";
  }
  return state.write_by_maps ? "/proc/self/maps" : "futex";
}

uint64_t AccessibleBytes(ProbeState& state, uint64_t address, uint64_t length,
                         Access access) {
  if (length == 0) return 0;
  const uint64_t span = InAddressSpace(address, length);
  if (span == 0) return 0;
  uint64_t accessible = 0;
  bool& by_maps =
      access == Access::kRead ? state.read_by_maps : state.write_by_maps;
  // A long range is answered by the mapping list, a region at a time, in
  // one read of it, rather than by a system call per page.
  if (!by_maps && span / PageSize() <= kPagesAskedOneByOne) {
    bool asked = access == Access::kRead
                     ? ReadablePages(address, span, &accessible)
                     : WritablePages(address, span, &accessible);
    if (asked) return accessible;
    by_maps = true;
  }
  return AccessibleByMaps(address, span, access);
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
      // No copy to be had: scan in place what the mapping list allows.
      uint64_t readable = AccessibleByMaps(at, n, Access::kRead);
      if (readable > 0) {
        CopyMapped(copy, at, readable);
        units.Feed(copy, readable);
      }
      if (readable < n && !units.done()) {
        result.unreadable = true;
        result.unreadable_at = units.offset();
        return result;
      }
      continue;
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

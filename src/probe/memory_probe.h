// The operating system's answer to "may these bytes be read / written",
// asked without touching them through a load or a store that could fault,
// and without any signal handler.
#ifndef BYTEWELL_PROBE_MEMORY_PROBE_H_
#define BYTEWELL_PROBE_MEMORY_PROBE_H_

#include <cstdint>

namespace bytewell::probe {

enum class Access { kRead, kWrite };

// How the answers are found. The system calls come first; where a sandbox
// forbids one (EPERM, ENOSYS) the environment switches that question to the
// mapping list for good. Per environment, in its instance data.
struct ProbeState {
  ProbeState() = default;
  ProbeState(const ProbeState&) = delete;
  ProbeState& operator=(const ProbeState&) = delete;
  ~ProbeState();

  bool read_by_maps = false;
  bool write_by_maps = false;
  bool scan_by_maps = false;
  // Linux: a pipe that copies bytes out of memory for a scan where
  // process_vm_readv is forbidden or cannot reach them (memfd_secret),
  // and touches a page where the futex call is forbidden; -1 until first
  // needed.
  int pipe_read = -1;
  int pipe_write = -1;
  // Linux: /proc/self/pagemap, for the kernel's own per-page list of guard
  // markers; -1 until first needed. `guards` is 0 until known, 1 where
  // that list answers, 2 where the kernel has no guard markers, 3 where it
  // has them but no such list (every page is then touched).
  int pagemap = -1;
  int guards = 0;
};

// The number of bytes from `address`, at most `length`, that lie in pages
// mapped with `access`: `length` when all of them do. The answer is exact to
// the page: the first byte of the first page that fails is where it stops.
// Bytes past the top of the address space count as unmapped.
uint64_t AccessibleBytes(ProbeState& state, uint64_t address, uint64_t length,
                         Access access);

// A scan in units of `unit` bytes from `address` for the first unit that is
// all zero, tested at offsets 0, unit, 2 * unit, ... below `limit`, as
// _reinterpretUntilZeros does (unit 1 is readCString's scan). Stops at the
// first unreadable byte instead of faulting.
struct ScanResult {
  // The offset of the terminator; the first multiple of `unit` at or above
  // `limit` when there is none; 0 for a unit of 0.
  uint64_t length = 0;
  bool unreadable = false;
  // Where the scan hit an unreadable byte, from `address`.
  uint64_t unreadable_at = 0;
};
ScanResult ScanForZeros(ProbeState& state, uint64_t address, uint32_t unit,
                        uint64_t limit);

// The page size the answers are exact to.
uint64_t PageSize();

// "futex", "VirtualQuery" or "/proc/self/maps": what answers the question
// for `access` in this environment now; and for scans ("process_vm_readv",
// "VirtualQuery" or "/proc/self/maps").
const char* MethodFor(const ProbeState& state, Access access);
const char* ScanMethod(const ProbeState& state);

}  // namespace bytewell::probe

#endif  // BYTEWELL_PROBE_MEMORY_PROBE_H_

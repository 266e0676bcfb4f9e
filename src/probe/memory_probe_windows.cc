// Windows: VirtualQuery describes the region around an address (committed
// or not, and its protection) without touching it. Scans read in place,
// region by region, only what the query allows.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>

#include "memory_probe.h"
#include "zero_units.h"

namespace bytewell::probe {

namespace {

// Execute-only pages (PAGE_EXECUTE) match neither list, so they count as neither readable nor
// writable; copy-on-write pages count as writable.
bool Allows(DWORD protect, Access access) {
  // Tested first because PAGE_GUARD is a modifier bit set beside a base protection: a guarded
  // PAGE_READWRITE page would otherwise pass, yet touching it raises an exception.
  if ((protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) return false;
  // Drops modifier bits such as PAGE_NOCACHE, which would defeat the equality tests below.
  const DWORD base = protect & 0xff;
  const bool write = base == PAGE_READWRITE || base == PAGE_WRITECOPY ||
                     base == PAGE_EXECUTE_READWRITE ||
                     base == PAGE_EXECUTE_WRITECOPY;
  if (access == Access::kWrite) return write;
  return write || base == PAGE_READONLY || base == PAGE_EXECUTE_READ;
}

}  // namespace

uint64_t PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

ProbeState::~ProbeState() = default;

const char* ScanMethod(const ProbeState& /*state*/) { return "VirtualQuery"; }

const char* MethodFor(const ProbeState& /*state*/, Access /*access*/) {
  return "VirtualQuery";
}

uint64_t AccessibleBytes(ProbeState& /*state*/, uint64_t address,
                         uint64_t length, Access access) {
  const uint64_t end =
      address + std::min(length, ~uint64_t{0} - address);  // no wrap
  uint64_t at = address;
  while (at < end) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<LPCVOID>(at), &info, sizeof(info)) == 0) {
      break;
    }
    if (info.State != MEM_COMMIT || !Allows(info.Protect, access)) break;
    const uint64_t region_end =
        reinterpret_cast<uint64_t>(info.BaseAddress) + info.RegionSize;
    // Without progress, or if the sum wrapped past 2^64, the loop would never end.
    if (region_end <= at) break;
    at = region_end;
  }
  // The last region may reach beyond the request. For address 0x1800 and length 0x1000, a region
  // ending at 0x5000 is cut to 0x2800, giving 0x1000; one ending at 0x2000 with nothing committed
  // after it gives 0x800.
  return std::min(at, end) - address;
}

ScanResult ScanForZeros(ProbeState& state, uint64_t address, uint32_t unit,
                        uint64_t limit) {
  ZeroUnits units(unit, limit);
  ScanResult result;
  while (!units.done()) {
    const uint64_t at = address + units.offset();
    const uint64_t readable =
        AccessibleBytes(state, at, units.wanted(), Access::kRead);
    // A short but nonzero count is no failure: those bytes are fed first, and a terminator among
    // them can still end the scan.
    if (readable == 0) {
      result.unreadable = true;
      result.unreadable_at = units.offset();
      return result;
    }
    units.Feed(reinterpret_cast<const unsigned char*>(at), readable);
  }
  result.length = units.result();
  return result;
}

}  // namespace bytewell::probe

#endif  // _WIN32

#include "cstrings.h"

#include <napi.h>

#include <cstdlib>
#include <cstring>

#include "address_argument.h"
#include "errors.h"
#include "memory_bridge.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define BYTEWELL_HAVE_SSE2 1
#endif

#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
// AVX2 code is compiled for its own functions only and chosen at run time,
// so the add-on still loads on CPUs without it.
#include <immintrin.h>
#define BYTEWELL_HAVE_AVX2 1
#define BYTEWELL_TARGET_AVX2 __attribute__((target("avx2")))
#endif

#if defined(__clang__) || defined(__GNUC__)
// The vector scan reads whole aligned 16-byte blocks, which may begin before
// the address and end after the terminator. Such a block never crosses a
// page, so the read is safe, but AddressSanitizer would see bytes outside
// the object; like the C library's own scanners, it is not instrumented.
#define BYTEWELL_NO_SANITIZE_ADDRESS __attribute__((no_sanitize("address")))
#else
#define BYTEWELL_NO_SANITIZE_ADDRESS
#endif

namespace bytewell {

namespace {

uint64_t RoundUpToMultiple(uint64_t value, uint64_t unit) {
  return (value + unit - 1) / unit * unit;
}

// Whether the `size` bytes at `unit` are all zero.
inline bool IsZeroUnit(const char* unit, uint32_t size) {
  uint32_t k = 0;
  while (k < size && unit[k] == 0) ++k;
  return k == size;
}

// Any unit size, one unit at a time, from the unit at offset `from`.
uint64_t ScanUnits(const char* address, uint32_t size, uint64_t from = 0) {
  for (uint64_t i = from; i < kScanLimit; i += size) {
    if (IsZeroUnit(address + i, size)) return i;
  }
  return RoundUpToMultiple(kScanLimit, size);
}

#if BYTEWELL_HAVE_SSE2

// One bit per byte of the aligned 64-byte block at `block`: set where the
// byte is zero.
BYTEWELL_NO_SANITIZE_ADDRESS inline uint64_t ZeroMask(const char* block) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i* p = reinterpret_cast<const __m128i*>(block);
  uint64_t m0 = static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(p), zero)));
  uint64_t m1 = static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(p + 1), zero)));
  uint64_t m2 = static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(p + 2), zero)));
  uint64_t m3 = static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(p + 3), zero)));
  return m0 | (m1 << 16) | (m2 << 32) | (m3 << 48);
}

// Bit j set where bytes j .. j + size - 1 of the mask's window are all zero,
// for the `size` - 1 bytes past the window taken from `next`.
inline uint64_t RunStarts(uint64_t mask, uint64_t next, uint32_t size) {
  uint64_t runs = mask;
  for (uint32_t k = 1; k < size; ++k) {
    runs &= (mask >> k) | (next << (64 - k));
  }
  return runs;
}

// Sizes 2, 4 and 8, by aligned 64-byte blocks. Units start at the offsets
// from `address` that are multiples of `size`; since `size` divides 64, in
// every block they are the byte positions congruent to `address` mod `size`.
BYTEWELL_NO_SANITIZE_ADDRESS uint64_t ScanUnitsVector(const char* address,
                                                      uint32_t size) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(address);
  const uintptr_t first_block = start & ~static_cast<uintptr_t>(63);
  uint64_t phase_pattern = 0;
  for (uint32_t j = static_cast<uint32_t>(start % size); j < 64; j += size) {
    phase_pattern |= uint64_t{1} << j;
  }
  // Bits of unit starts before the address in the first block are dropped.
  uint64_t live = phase_pattern & (~uint64_t{0} << (start - first_block));
  const char* block = reinterpret_cast<const char*>(first_block);
  uint64_t mask = ZeroMask(block);
  for (;;) {
    uint64_t block_offset =
        reinterpret_cast<uintptr_t>(block) - static_cast<uintptr_t>(start);
    // Reading the next block is only safe while a unit that starts in it
    // lies below the limit; the last blocks before the limit go unit by
    // unit, so nothing past the last unit tested is touched.
    if (block_offset + 64 + size > kScanLimit) {
      return ScanUnits(address, size, block_offset + start % size);
    }
    // Units wholly inside this block first: the next block is read only
    // when a unit may reach into it, or the scan goes on anyway.
    uint64_t inside =
        RunStarts(mask, 0, size) & live & (~uint64_t{0} >> (size - 1));
    if (inside != 0) {
      return block_offset + static_cast<uint64_t>(__builtin_ctzll(inside));
    }
    uint64_t next = ZeroMask(block + 64);
    uint64_t hit = RunStarts(mask, next, size) & live;
    if (hit != 0) {
      return block_offset + static_cast<uint64_t>(__builtin_ctzll(hit));
    }
    block += 64;
    mask = next;
    live = phase_pattern;
  }
}

#endif  // BYTEWELL_HAVE_SSE2

#if BYTEWELL_HAVE_AVX2

// Whether the CPU has AVX2, unless the environment variable BYTEWELL_NO_AVX2
// is set: the tests set it to run the other paths (SSE2 blocks, strlen) on
// machines that have AVX2. Read once, as a property of the CPU.
bool UseAvx2() {
  static const bool use = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") &&
           std::getenv("BYTEWELL_NO_AVX2") == nullptr;
  }();
  return use;
}

// The length of the NUL-terminated string at `address`, and in `ascii`
// whether every byte before the terminator is below 0x80, in one pass of
// aligned 64-byte blocks. Once a byte at or above 0x80 is seen the rest is
// measured by strlen alone.
BYTEWELL_TARGET_AVX2 BYTEWELL_NO_SANITIZE_ADDRESS size_t
MeasureCStringAvx2(const char* address, bool* ascii) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(address);
  const char* block =
      reinterpret_cast<const char*>(start & ~static_cast<uintptr_t>(63));
  const __m256i zero = _mm256_setzero_si256();
  // Bits of the bytes before the address are dropped in the first block.
  uint64_t live = ~uint64_t{0} << (start & 63);
  for (;;) {
    const __m256i* p = reinterpret_cast<const __m256i*>(block);
    __m256i a = _mm256_load_si256(p);
    __m256i b = _mm256_load_si256(p + 1);
    uint64_t zeros = (static_cast<uint32_t>(
                          _mm256_movemask_epi8(_mm256_cmpeq_epi8(a, zero))) |
                      static_cast<uint64_t>(static_cast<uint32_t>(
                          _mm256_movemask_epi8(_mm256_cmpeq_epi8(b, zero))))
                          << 32) &
                     live;
    uint64_t high =
        (static_cast<uint32_t>(_mm256_movemask_epi8(a)) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(b)))
             << 32) &
        live;
    if (zeros != 0) {
      // Only the bytes below the terminator count.
      high &= (zeros & (~zeros + 1)) - 1;
      *ascii = high == 0;
      return static_cast<size_t>(block + __builtin_ctzll(zeros) - address);
    }
    block += 64;
    if (high != 0) {
      *ascii = false;
      return static_cast<size_t>(block - address) + std::strlen(block);
    }
    live = ~uint64_t{0};
  }
}

// Bytes set where a lane of `Size` bytes of `v` is all zero.
template <uint32_t Size>
BYTEWELL_TARGET_AVX2 inline __m256i ZeroLanes(__m256i v) {
  const __m256i zero = _mm256_setzero_si256();
  if constexpr (Size == 2) return _mm256_cmpeq_epi16(v, zero);
  if constexpr (Size == 4) return _mm256_cmpeq_epi32(v, zero);
  return _mm256_cmpeq_epi64(v, zero);
}

// One bit per byte of the 64 bytes at `p`, set in every byte of an all-zero
// lane.
template <uint32_t Size>
BYTEWELL_TARGET_AVX2 BYTEWELL_NO_SANITIZE_ADDRESS inline uint64_t LaneMask(
    const char* p) {
  const __m256i* v = reinterpret_cast<const __m256i*>(p);
  return static_cast<uint32_t>(
             _mm256_movemask_epi8(ZeroLanes<Size>(_mm256_loadu_si256(v)))) |
         static_cast<uint64_t>(static_cast<uint32_t>(
             _mm256_movemask_epi8(ZeroLanes<Size>(_mm256_loadu_si256(v + 1)))))
             << 32;
}

// Whether any lane of the 128 bytes at `p` is all zero.
template <uint32_t Size>
BYTEWELL_TARGET_AVX2 BYTEWELL_NO_SANITIZE_ADDRESS inline bool AnyZeroLane(
    const char* p) {
  const __m256i* v = reinterpret_cast<const __m256i*>(p);
  __m256i found = _mm256_or_si256(
      _mm256_or_si256(ZeroLanes<Size>(_mm256_loadu_si256(v)),
                      ZeroLanes<Size>(_mm256_loadu_si256(v + 1))),
      _mm256_or_si256(ZeroLanes<Size>(_mm256_loadu_si256(v + 2)),
                      ZeroLanes<Size>(_mm256_loadu_si256(v + 3))));
  return !_mm256_testz_si256(found, found);
}

// Sizes 2, 4 and 8 at a multiple of the unit: the units are the lanes of
// aligned vectors, read in aligned 128-byte groups, which never cross a
// page. Lanes before the address in the first group are dropped. Nothing
// past the limit's last unit is read, as in ScanUnitsVector.
template <uint32_t Size>
BYTEWELL_TARGET_AVX2 BYTEWELL_NO_SANITIZE_ADDRESS uint64_t
ScanAlignedUnitsAvx2(const char* address) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(address);
  const char* group =
      reinterpret_cast<const char*>(start & ~static_cast<uintptr_t>(127));
  // Bytes of the first group before the address: whole lanes.
  uint64_t skip = start & 127;
  for (;;) {
    const int64_t group_offset =
        static_cast<int64_t>(reinterpret_cast<uintptr_t>(group) - start);
    if (group_offset + 128 + Size > static_cast<int64_t>(kScanLimit)) {
      return ScanUnits(address, Size, static_cast<uint64_t>(group_offset));
    }
    if (AnyZeroLane<Size>(group)) {
      uint64_t low = LaneMask<Size>(group);
      uint64_t high = LaneMask<Size>(group + 64);
      if (skip >= 64) {
        low = 0;
        high &= ~uint64_t{0} << (skip - 64);
      } else {
        low &= ~uint64_t{0} << skip;
      }
      if (low != 0) return group_offset + __builtin_ctzll(low);
      if (high != 0) return group_offset + 64 + __builtin_ctzll(high);
    }
    skip = 0;
    group += 128;
  }
}

// Sizes 2, 4 and 8 elsewhere. Vectors are loaded from the address itself,
// so their lanes are the units and one lane compare finds an all-zero unit.
// A load may then begin past the terminator's unit, so it is only made
// where all its bytes lie in the page of the unit that starts it (a page is
// at least 4096 bytes): 128 bytes at a time where they fit, 32 where those
// fit, and the units that start in a page's last 32 bytes one at a time.
template <uint32_t Size>
BYTEWELL_TARGET_AVX2 BYTEWELL_NO_SANITIZE_ADDRESS uint64_t
ScanShiftedUnitsAvx2(const char* address) {
  constexpr uint64_t kPage = 4096;
  uint64_t offset = 0;
  for (;;) {
    if (offset + 128 + Size > kScanLimit) {
      return ScanUnits(address, Size, offset);
    }
    const char* p = address + offset;
    const uint64_t left_in_page =
        kPage - (reinterpret_cast<uintptr_t>(p) & (kPage - 1));
    if (left_in_page >= 128) {
      if (!AnyZeroLane<Size>(p)) {
        offset += 128;
        continue;
      }
      uint64_t low = LaneMask<Size>(p);
      if (low != 0) return offset + __builtin_ctzll(low);
      return offset + 64 + __builtin_ctzll(LaneMask<Size>(p + 64));
    }
    if (left_in_page >= 32) {
      uint32_t mask =
          static_cast<uint32_t>(_mm256_movemask_epi8(ZeroLanes<Size>(
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)))));
      if (mask != 0) return offset + __builtin_ctz(mask);
      offset += 32;
      continue;
    }
    // Up to the first unit that starts in the next page.
    for (const uint64_t next_page = offset + left_in_page; offset < next_page;
         offset += Size) {
      if (IsZeroUnit(address + offset, Size)) return offset;
    }
  }
}

template <uint32_t Size>
uint64_t ScanUnitsAvx2(const char* address) {
  if (reinterpret_cast<uintptr_t>(address) % Size == 0) {
    return ScanAlignedUnitsAvx2<Size>(address);
  }
  return ScanShiftedUnitsAvx2<Size>(address);
}

#endif  // BYTEWELL_HAVE_AVX2

}  // namespace

uint64_t ScanForZeros(const char* address, uint32_t size) {
  if (size == 0) return 0;
  if (size == 1) {
    const void* zero = std::memchr(address, 0, kScanLimit);
    return zero == nullptr ? kScanLimit
                           : static_cast<uint64_t>(
                                 static_cast<const char*>(zero) - address);
  }
#if BYTEWELL_HAVE_AVX2
  if (UseAvx2()) {
    if (size == 2) return ScanUnitsAvx2<2>(address);
    if (size == 4) return ScanUnitsAvx2<4>(address);
    if (size == 8) return ScanUnitsAvx2<8>(address);
  }
#endif
#if BYTEWELL_HAVE_SSE2
  if (size == 2 || size == 4 || size == 8) {
    return ScanUnitsVector(address, size);
  }
#endif
  return ScanUnits(address, size);
}

napi_value ReadCString(napi_env env, ModuleState* state,
                       napi_callback_info info) {
  napi_value argv[2];
  size_t argc = 2;
  Check(env, napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr));
  char* address = AddressArgument(env, state, argv, 1);
  if (address == nullptr) {
    throw Napi::Error::New(env,
                           "readCString: Cannot read from nullptr pointer");
  }
  napi_value result = nullptr;
#if BYTEWELL_HAVE_AVX2
  if (UseAvx2()) {
    bool ascii = false;
    size_t length = MeasureCStringAvx2(address, &ascii);
    // ASCII reads the same as Latin-1, which the host copies without
    // decoding.
    Check(env, ascii ? napi_create_string_latin1(env, address, length, &result)
                     : napi_create_string_utf8(env, address, length, &result));
    return result;
  }
#endif
  Check(env,
        napi_create_string_utf8(env, address, std::strlen(address), &result));
  return result;
}

napi_value Reinterpret(napi_env env, ModuleState* state,
                       napi_callback_info info) {
  napi_value argv[3];
  size_t argc = 3;
  Check(env, napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr));
  char* address = AddressArgument(env, state, argv, 2);
  // Before the size is converted.
  if (address == nullptr) {
    throw Napi::Error::New(
        env, "reinterpret: Cannot reinterpret from nullptr pointer");
  }
  uint64_t length = static_cast<uint64_t>(ToInt64(env, argv[1]));
  return BufferForAddress(env, state, address, length);
}

napi_value ReinterpretUntilZeros(napi_env env, ModuleState* state,
                                 napi_callback_info info) {
  napi_value argv[3];
  size_t argc = 3;
  Check(env, napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr));
  char* address = AddressArgument(env, state, argv, 2);
  if (address == nullptr) {
    throw Napi::Error::New(
        env, "reinterpretUntilZeros: Cannot reinterpret from nullptr pointer");
  }
  uint32_t size = 0;
  if (napi_get_value_uint32(env, argv[1], &size) != napi_ok) {
    napi_value number = nullptr;
    Check(env, napi_coerce_to_number(env, argv[1], &number));
    Check(env, napi_get_value_uint32(env, number, &size));
  }
  return BufferForAddress(env, state, address, ScanForZeros(address, size));
}

}  // namespace bytewell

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

// Any unit size, one unit at a time, from the unit at offset `from`.
uint64_t ScanUnits(const char* address, uint32_t size, uint64_t from = 0) {
  for (uint64_t i = from; i < kScanLimit; i += size) {
    uint32_t k = 0;
    while (k < size && address[i + k] == 0) ++k;
    if (k == size) return i;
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

// Set by the environment variable BYTEWELL_NO_AVX2, so the tests can run
// the SSE2 scan on machines that have AVX2. Read once: a CPU property.
bool UseAvx2() {
  static const bool use = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") &&
           std::getenv("BYTEWELL_NO_AVX2") == nullptr;
  }();
  return use;
}

// One bit per byte of the aligned 64-byte block at `block`. With `Lanes`,
// bytes are compared in lanes of `Size` bytes and every byte of an all-zero
// lane is set; otherwise each zero byte is set.
template <uint32_t Size, bool Lanes>
BYTEWELL_TARGET_AVX2 BYTEWELL_NO_SANITIZE_ADDRESS inline uint64_t ZeroMaskAvx2(
    const char* block) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i* p = reinterpret_cast<const __m256i*>(block);
  __m256i low = _mm256_load_si256(p);
  __m256i high = _mm256_load_si256(p + 1);
  if constexpr (!Lanes) {
    low = _mm256_cmpeq_epi8(low, zero);
    high = _mm256_cmpeq_epi8(high, zero);
  } else if constexpr (Size == 2) {
    low = _mm256_cmpeq_epi16(low, zero);
    high = _mm256_cmpeq_epi16(high, zero);
  } else if constexpr (Size == 4) {
    low = _mm256_cmpeq_epi32(low, zero);
    high = _mm256_cmpeq_epi32(high, zero);
  } else {
    low = _mm256_cmpeq_epi64(low, zero);
    high = _mm256_cmpeq_epi64(high, zero);
  }
  return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<uint64_t>(
             static_cast<uint32_t>(_mm256_movemask_epi8(high)))
             << 32;
}

// RunStarts for a power-of-two `Size`, by doubling the run length each step.
template <uint32_t Size>
inline uint64_t RunStartsWide(uint64_t mask, uint64_t next) {
  unsigned __int128 runs = (static_cast<unsigned __int128>(next) << 64) | mask;
  for (uint32_t shift = 1; shift < Size; shift <<= 1) runs &= runs >> shift;
  return static_cast<uint64_t>(runs);
}

// Whether the aligned 128-byte group at `group` holds a zero byte (a zero
// lane with `Lanes`). Such a group never crosses a page.
template <uint32_t Size, bool Lanes>
BYTEWELL_TARGET_AVX2 BYTEWELL_NO_SANITIZE_ADDRESS inline bool GroupHasZero(
    const char* group) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i* p = reinterpret_cast<const __m256i*>(group);
  __m256i a = _mm256_load_si256(p);
  __m256i b = _mm256_load_si256(p + 1);
  __m256i c = _mm256_load_si256(p + 2);
  __m256i d = _mm256_load_si256(p + 3);
  __m256i found;
  if constexpr (!Lanes) {
    found = _mm256_cmpeq_epi8(
        _mm256_min_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(c, d)), zero);
  } else if constexpr (Size == 2) {
    found = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi16(a, zero),
                                            _mm256_cmpeq_epi16(b, zero)),
                            _mm256_or_si256(_mm256_cmpeq_epi16(c, zero),
                                            _mm256_cmpeq_epi16(d, zero)));
  } else if constexpr (Size == 4) {
    found = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi32(a, zero),
                                            _mm256_cmpeq_epi32(b, zero)),
                            _mm256_or_si256(_mm256_cmpeq_epi32(c, zero),
                                            _mm256_cmpeq_epi32(d, zero)));
  } else {
    found = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi64(a, zero),
                                            _mm256_cmpeq_epi64(b, zero)),
                            _mm256_or_si256(_mm256_cmpeq_epi64(c, zero),
                                            _mm256_cmpeq_epi64(d, zero)));
  }
  return !_mm256_testz_si256(found, found);
}

// Sizes 2, 4 and 8 by aligned 64-byte blocks, as ScanUnitsVector, with two
// 32-byte loads per block. A block without a zero byte holds no unit start,
// and from there whole 128-byte groups without one are passed over. When the
// address is a multiple of `Size` (`Lanes`), units are the vector lanes
// themselves: one lane compare finds them and no unit reaches into the next
// block.
template <uint32_t Size, bool Lanes>
BYTEWELL_TARGET_AVX2 BYTEWELL_NO_SANITIZE_ADDRESS uint64_t
ScanUnitsAvx2(const char* address) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(address);
  const uintptr_t first_block = start & ~static_cast<uintptr_t>(63);
  uint64_t phase_pattern = 0;
  for (uint32_t j = static_cast<uint32_t>(start % Size); j < 64; j += Size) {
    phase_pattern |= uint64_t{1} << j;
  }
  uint64_t live = phase_pattern & (~uint64_t{0} << (start - first_block));
  const char* block = reinterpret_cast<const char*>(first_block);
  uint64_t mask = ZeroMaskAvx2<Size, Lanes>(block);
  auto offset_of = [start](const char* p) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p) - start);
  };
  for (;;) {
    const uint64_t block_offset = offset_of(block);
    // The same bound as ScanUnitsVector: nothing past the last unit tested
    // is read.
    if (block_offset + 64 + Size > kScanLimit) {
      return ScanUnits(address, Size, block_offset + start % Size);
    }
    if (mask != 0) {
      uint64_t hit = Lanes ? mask & live : RunStartsWide<Size>(mask, 0) & live;
      if (hit != 0) {
        return block_offset + static_cast<uint64_t>(__builtin_ctzll(hit));
      }
    }
    block += 64;
    if (Lanes || mask == 0) {
      // No unit of the last block reaches into this one.
      while ((reinterpret_cast<uintptr_t>(block) & 127) == 0 &&
             offset_of(block) + 128 + Size <= kScanLimit &&
             !GroupHasZero<Size, Lanes>(block)) {
        block += 128;
      }
      mask = ZeroMaskAvx2<Size, Lanes>(block);
    } else {
      uint64_t next = ZeroMaskAvx2<Size, Lanes>(block);
      uint64_t hit = RunStartsWide<Size>(mask, next) & live;
      if (hit != 0) {
        return block_offset + static_cast<uint64_t>(__builtin_ctzll(hit));
      }
      mask = next;
    }
    live = phase_pattern;
  }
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

template <uint32_t Size>
uint64_t ScanUnitsAvx2(const char* address) {
  if (reinterpret_cast<uintptr_t>(address) % Size == 0) {
    return ScanUnitsAvx2<Size, true>(address);
  }
  return ScanUnitsAvx2<Size, false>(address);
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

napi_value ReadCString(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  size_t argc = 2;
  Check(env, napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr));
  char* address = AddressArgument(env, argv, 1);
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

napi_value Reinterpret(napi_env env, napi_callback_info info) {
  napi_value argv[3];
  size_t argc = 3;
  Check(env, napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr));
  char* address = AddressArgument(env, argv, 2);
  // Before the size is converted.
  if (address == nullptr) {
    throw Napi::Error::New(
        env, "reinterpret: Cannot reinterpret from nullptr pointer");
  }
  uint64_t length = static_cast<uint64_t>(ToInt64(env, argv[1]));
  return BufferForAddress(env, address, length);
}

napi_value ReinterpretUntilZeros(napi_env env, napi_callback_info info) {
  napi_value argv[3];
  size_t argc = 3;
  Check(env, napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr));
  char* address = AddressArgument(env, argv, 2);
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
  return BufferForAddress(env, address, ScanForZeros(address, size));
}

}  // namespace bytewell

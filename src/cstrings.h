// NUL-terminated strings, and Buffers over memory of a given length or up to
// a terminator.
#ifndef BYTEWELL_CSTRINGS_H_
#define BYTEWELL_CSTRINGS_H_

#include <node_api.h>

#include <cstdint>

namespace bytewell {

class ModuleState;

// No unit is tested at an offset of 2^30 - 1 or more.
constexpr uint64_t kScanLimit = 1073741823;

// The offset of the first all-zero unit of `size` bytes among the units at
// offsets 0, size, 2 * size, ... from `address`; when none starts below
// kScanLimit, the first multiple of `size` at or above it. 0 for size 0.
uint64_t ScanForZeros(const char* address, uint32_t size);

napi_value ReadCString(napi_env env, ModuleState* state,
                       napi_callback_info info);
napi_value Reinterpret(napi_env env, ModuleState* state,
                       napi_callback_info info);
napi_value ReinterpretUntilZeros(napi_env env, ModuleState* state,
                                 napi_callback_info info);

}  // namespace bytewell

#endif  // BYTEWELL_CSTRINGS_H_

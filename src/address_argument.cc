#include "address_argument.h"

#include <napi.h>

#include <cstring>

#include "errors.h"
#include "memory_bridge.h"

namespace bytewell {

int64_t ToInt64(napi_env env, napi_value value) {
  int64_t result = 0;
  // A Number needs no ToNumber; anything else fails here and is coerced.
  if (napi_get_value_int64(env, value, &result) == napi_ok) return result;
  napi_value number = nullptr;
  Check(env, napi_coerce_to_number(env, value, &number));
  Check(env, napi_get_value_int64(env, number, &result));
  return result;
}

char* AddressArgument(napi_env env, ModuleState* state, const napi_value* argv,
                      size_t offset_index) {
  bool is_buffer = false;
  Check(env, napi_is_buffer(env, argv[0], &is_buffer));
  if (!is_buffer) throw Napi::TypeError::New(env, "Buffer instance expected");
  uint64_t offset = static_cast<uint64_t>(ToInt64(env, argv[offset_index]));
  uintptr_t base =
      reinterpret_cast<uintptr_t>(AddressOfBuffer(env, state, argv[0]));
  return reinterpret_cast<char*>(base + offset);
}

namespace {

char* AddressFromCall(napi_env env, ModuleState* state,
                      napi_callback_info info) {
  napi_value argv[2];
  size_t argc = 2;
  Check(env, napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr));
  return AddressArgument(env, state, argv, 1);
}

}  // namespace

napi_value Address(napi_env env, ModuleState* state, napi_callback_info info) {
  uint64_t address =
      reinterpret_cast<uintptr_t>(AddressFromCall(env, state, info));
  napi_value result = nullptr;
  // Exact up to 2^53; above that the nearest double, ties to even.
  Check(env, napi_create_double(env, static_cast<double>(address), &result));
  return result;
}

namespace {

// The eight hexadecimal digits of `half`, least significant in the lowest
// byte. Each nibble is spread into a byte of its own, then 0-9 become
// '0'-'9' and 10-15 'A'-'F' in all bytes at once, without a table or a
// branch: n + 6 carries into bit 4 exactly when n is a letter.
uint64_t HexDigits(uint32_t half) {
  uint64_t x = half;
  x = ((x & 0xFFFF0000u) << 16) | (x & 0x0000FFFFu);
  x = ((x & 0x0000FF000000FF00u) << 8) | (x & 0x000000FF000000FFu);
  x = ((x & 0x00F000F000F000F0u) << 4) | (x & 0x000F000F000F000Fu);
  uint64_t letters = ((x + 0x0606060606060606u) >> 4) & 0x0101010101010101u;
  return x + 0x3030303030303030u + letters * 7;
}

// The eight bytes of `word` into `out`, the most significant first.
inline void StoreMostSignificantFirst(char* out, uint64_t word) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  word = __builtin_bswap64(word);
  std::memcpy(out, &word, sizeof(word));
#else
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(word >> (8 * (7 - i)));
#endif
}

}  // namespace

napi_value HexAddress(napi_env env, ModuleState* state,
                      napi_callback_info info) {
  uint64_t address =
      reinterpret_cast<uintptr_t>(AddressFromCall(env, state, info));
  // Always 16 upper-case digits with leading zeros, whatever the C library's
  // "%p" would print.
  const uint64_t high = HexDigits(static_cast<uint32_t>(address >> 32));
  const uint64_t low = HexDigits(static_cast<uint32_t>(address));
  char text[16];
  StoreMostSignificantFirst(text, high);
  StoreMostSignificantFirst(text + 8, low);
  napi_value result = nullptr;
  // The digits are ASCII, so Latin-1 gives the same string without UTF-8
  // decoding.
  Check(env, napi_create_string_latin1(env, text, sizeof(text), &result));
  return result;
}

napi_value IsNull(napi_env env, ModuleState* state, napi_callback_info info) {
  char* address = AddressFromCall(env, state, info);
  napi_value result = nullptr;
  Check(env, napi_get_boolean(env, address == nullptr, &result));
  return result;
}

}  // namespace bytewell

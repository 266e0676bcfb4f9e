#include "address_argument.h"

#include <napi.h>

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

char* AddressArgument(napi_env env, const napi_value* argv,
                      size_t offset_index) {
  bool is_buffer = false;
  Check(env, napi_is_buffer(env, argv[0], &is_buffer));
  if (!is_buffer) throw Napi::TypeError::New(env, "Buffer instance expected");
  uint64_t offset = static_cast<uint64_t>(ToInt64(env, argv[offset_index]));
  uintptr_t base = reinterpret_cast<uintptr_t>(AddressOfBuffer(env, argv[0]));
  return reinterpret_cast<char*>(base + offset);
}

namespace {

char* AddressFromCall(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  size_t argc = 2;
  Check(env, napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr));
  return AddressArgument(env, argv, 1);
}

}  // namespace

napi_value Address(napi_env env, napi_callback_info info) {
  uint64_t address = reinterpret_cast<uintptr_t>(AddressFromCall(env, info));
  napi_value result = nullptr;
  // Exact up to 2^53; above that the nearest double, ties to even.
  Check(env, napi_create_double(env, static_cast<double>(address), &result));
  return result;
}

napi_value HexAddress(napi_env env, napi_callback_info info) {
  uint64_t address = reinterpret_cast<uintptr_t>(AddressFromCall(env, info));
  // Always 16 upper-case digits with leading zeros, whatever the C library's
  // "%p" would print.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char text[16];
  for (int i = 15; i >= 0; --i) {
    text[i] = kDigits[address & 0xF];
    address >>= 4;
  }
  napi_value result = nullptr;
  Check(env, napi_create_string_utf8(env, text, sizeof(text), &result));
  return result;
}

napi_value IsNull(napi_env env, napi_callback_info info) {
  char* address = AddressFromCall(env, info);
  napi_value result = nullptr;
  Check(env, napi_get_boolean(env, address == nullptr, &result));
  return result;
}

}  // namespace bytewell

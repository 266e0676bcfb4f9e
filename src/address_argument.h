// The rule every memory operation uses to find its memory: argument 0 is a
// Buffer, and the offset argument is added to the address of its first byte.
#ifndef BYTEWELL_ADDRESS_ARGUMENT_H_
#define BYTEWELL_ADDRESS_ARGUMENT_H_

#include <node_api.h>

#include <cstdint>

namespace bytewell {

class ModuleState;

// `argv` holds at least offset_index + 1 values (missing arguments read as
// undefined). Checks argv[0] is a Buffer, converts the offset, then takes the
// Buffer's address (recording its ArrayBuffer) and adds the offset modulo
// 2^64. The offset is converted first, so a throwing conversion records
// nothing.
char* AddressArgument(napi_env env, ModuleState* state, const napi_value* argv,
                      size_t offset_index);

// ToNumber, then the signed 64-bit conversion: fractions toward zero, NaN and
// the infinities to 0.
int64_t ToInt64(napi_env env, napi_value value);

napi_value Address(napi_env env, ModuleState* state, napi_callback_info info);
napi_value HexAddress(napi_env env, ModuleState* state,
                      napi_callback_info info);
napi_value IsNull(napi_env env, ModuleState* state, napi_callback_info info);

}  // namespace bytewell

#endif  // BYTEWELL_ADDRESS_ARGUMENT_H_

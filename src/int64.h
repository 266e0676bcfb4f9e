// Signed and unsigned 64-bit integers in native byte order: Numbers within
// 2^53 of zero, decimal Strings beyond.
#ifndef BYTEWELL_INT64_H_
#define BYTEWELL_INT64_H_

#include <node_api.h>

namespace bytewell {

class ModuleState;

napi_value ReadInt64(napi_env env, ModuleState* state, napi_callback_info info);
napi_value WriteInt64(napi_env env, ModuleState* state,
                      napi_callback_info info);
napi_value ReadUInt64(napi_env env, ModuleState* state,
                      napi_callback_info info);
napi_value WriteUInt64(napi_env env, ModuleState* state,
                       napi_callback_info info);

}  // namespace bytewell

#endif  // BYTEWELL_INT64_H_

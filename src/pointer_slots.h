// Eight-byte pointer slots: read a stored address as a Buffer, store the
// address of a Buffer (optionally keeping it alive).
#ifndef BYTEWELL_POINTER_SLOTS_H_
#define BYTEWELL_POINTER_SLOTS_H_

#include <node_api.h>

#include <cstdint>

namespace bytewell {

class ModuleState;

// Keeps a Buffer alive for as long as the Buffer through which the slot was
// written lives. Same field order as ObjectSlot. Owned and freed by the
// retain finalizer attached to that Buffer.
struct RetainHolder {
  napi_env env;
  napi_ref ref;  // count 1
  uint8_t flag;  // always 0
};

napi_value ReadPointer(napi_env env, ModuleState* state,
                       napi_callback_info info);
napi_value WritePointer(napi_env env, ModuleState* state,
                        napi_callback_info info);

}  // namespace bytewell

#endif  // BYTEWELL_POINTER_SLOTS_H_

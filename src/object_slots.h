// 24-byte object slots in raw memory holding a weak reference to a
// JavaScript object.
#ifndef BYTEWELL_OBJECT_SLOTS_H_
#define BYTEWELL_OBJECT_SLOTS_H_

#include <node_api.h>

#include <cstdint>

namespace bytewell {

class ModuleState;

// The memory format. A zero reference field means an empty slot. The
// reference belongs to the slot and lives in the recorded environment.
struct ObjectSlot {
  napi_env env;
  napi_ref ref;  // count 0
  uint8_t flag;  // written 0, never read
};

napi_value ReadObject(napi_env env, ModuleState* state,
                      napi_callback_info info);
napi_value WriteObject(napi_env env, ModuleState* state,
                       napi_callback_info info);

}  // namespace bytewell

#endif  // BYTEWELL_OBJECT_SLOTS_H_

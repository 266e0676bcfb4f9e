#include "object_slots.h"

#include <napi.h>

#include <cstddef>
#include <cstring>
#include <utility>

#include "address_argument.h"
#include "errors.h"
#include "memory_bridge.h"

namespace bytewell {

namespace {

// Slots need not be aligned: fields are copied, never dereferenced in place.
napi_env SlotEnv(const char* slot) {
  napi_env env = nullptr;
  std::memcpy(&env, slot + offsetof(ObjectSlot, env), sizeof(env));
  return env;
}

napi_ref SlotRef(const char* slot) {
  napi_ref ref = nullptr;
  std::memcpy(&ref, slot + offsetof(ObjectSlot, ref), sizeof(ref));
  return ref;
}

// Whether the slot's reference was made by this environment and is still
// held: its recorded environment is the caller's and, where the state keeps
// the set of slot references, the reference is in it. The set check catches
// a slot left by a torn-down environment whose address a new one reuses,
// and a copy of a slot whose reference was already deleted through another
// copy; resolving either would touch a freed reference.
bool HeldHere(napi_env env, ModuleState* state, const char* slot,
              napi_ref ref) {
  if (SlotEnv(slot) != env) return false;
  return state == nullptr || state->slot_refs.count(ref) != 0;
}

}  // namespace

napi_value ReadObject(napi_env env, ModuleState* state,
                      napi_callback_info info) {
  napi_value argv[2];
  size_t argc = 2;
  Check(env, napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr));
  char* slot = AddressArgument(env, state, argv, 1);
  if (slot == nullptr) {
    throw Napi::Error::New(env, "readObject: Cannot read from nullptr pointer");
  }
  napi_ref ref = SlotRef(slot);
  if (ref == nullptr) return nullptr;
  // A reference of another environment (memory shared with a worker) can
  // only be resolved on that environment's thread.
  if (!HeldHere(env, state, slot, ref)) {
    throw Napi::Error::New(
        env, "readObject: Object slot belongs to another environment");
  }
  napi_value value = nullptr;
  Check(env, napi_get_reference_value(env, ref, &value));
  return value;  // nullptr (undefined) once the object has been collected
}

napi_value WriteObject(napi_env env, ModuleState* state,
                       napi_callback_info info) {
  napi_value argv[3];
  size_t argc = 3;
  Check(env, napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr));
  char* slot = AddressArgument(env, state, argv, 1);
  if (slot == nullptr) {
    throw Napi::Error::New(env, "readObject: Cannot write to nullptr pointer");
  }
  napi_valuetype type = napi_undefined;
  Check(env, napi_typeof(env, argv[2], &type));
  if (type != napi_object && type != napi_function && type != napi_null) {
    throw Napi::TypeError::New(
        env, "WriteObject's 3rd argument needs to be an object");
  }
  napi_ref old_ref = SlotRef(slot);
  if (old_ref != nullptr && !HeldHere(env, state, slot, old_ref)) {
    throw Napi::Error::New(
        env, "writeObject: Object slot belongs to another environment");
  }

  if (type == napi_null) {
    if (old_ref == nullptr) return nullptr;
    Check(env, napi_delete_reference(env, old_ref));
    if (state != nullptr) state->slot_refs.erase(old_ref);
    std::memset(slot + offsetof(ObjectSlot, ref), 0, sizeof(napi_ref));
    return nullptr;
  }

  // The new reference comes before the old one goes, so a failure of either
  // leaves the slot as it was.
  napi_ref new_ref = nullptr;
  Check(env, napi_create_reference(env, argv[2], 0, &new_ref));
  if (old_ref != nullptr && napi_delete_reference(env, old_ref) != napi_ok) {
    Napi::Error error = Napi::Error::New(env);
    napi_delete_reference(env, new_ref);
    throw error;
  }
  if (state != nullptr) {
    // The old reference's node is reused for the new one: a rewrite of a
    // slot allocates nothing here.
    auto node = old_ref != nullptr ? state->slot_refs.extract(old_ref)
                                   : decltype(state->slot_refs)::node_type();
    if (node.empty()) {
      state->slot_refs.insert(new_ref);
    } else {
      node.value() = new_ref;
      state->slot_refs.insert(std::move(node));
    }
  }
  // Bytes 0 to 16 are written; the seven reserved bytes stay untouched.
  const uint8_t flag = 0;
  std::memcpy(slot + offsetof(ObjectSlot, env), &env, sizeof(env));
  std::memcpy(slot + offsetof(ObjectSlot, ref), &new_ref, sizeof(new_ref));
  std::memcpy(slot + offsetof(ObjectSlot, flag), &flag, sizeof(flag));
  return nullptr;
}

}  // namespace bytewell

#include "pointer_slots.h"

#include <napi.h>

#include <cstring>

#include "address_argument.h"
#include "errors.h"
#include "memory_bridge.h"

namespace bytewell {

namespace {

// Runs when the host finalizes the Buffer through which a retaining write
// was made: drops the strong reference and frees the holder.
void RetainFinalizer(napi_env /*env*/, void* data, void* /*hint*/) {
  RetainHolder* holder = static_cast<RetainHolder*>(data);
  napi_delete_reference(holder->env, holder->ref);
  holder->ref = nullptr;
  delete holder;
}

void Retain(napi_env env, napi_value owner, napi_value value) {
  napi_ref strong = nullptr;
  Check(env, napi_create_reference(env, value, 1, &strong));
  RetainHolder* holder = new RetainHolder{env, strong, 0};
  if (napi_add_finalizer(env, owner, holder, RetainFinalizer, nullptr,
                         nullptr) != napi_ok) {
    // Nothing would ever release them: drop both at once.
    Napi::Error error = Napi::Error::New(env);
    napi_delete_reference(env, strong);
    delete holder;
    throw error;
  }
}

}  // namespace

napi_value ReadPointer(napi_env env, ModuleState* state,
                       napi_callback_info info) {
  napi_value argv[3];
  size_t argc = 3;
  Check(env, napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr));
  char* slot = AddressArgument(env, state, argv, 1);
  if (slot == nullptr) {
    throw Napi::Error::New(env,
                           "readPointer: Cannot read from nullptr pointer");
  }
  // The length is converted before the slot is read; a negative one wraps.
  uint64_t length = static_cast<uint64_t>(ToInt64(env, argv[2]));
  char* stored = nullptr;
  std::memcpy(&stored, slot, sizeof(stored));
  return BufferForAddress(env, state, stored, length);
}

napi_value WritePointer(napi_env env, ModuleState* state,
                        napi_callback_info info) {
  napi_value argv[4];
  size_t argc = 4;
  Check(env, napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr));
  char* slot = AddressArgument(env, state, argv, 1);
  // Refused before the value is looked at: storing through address 0 would
  // crash the process.
  if (slot == nullptr) {
    throw Napi::Error::New(env,
                           "writePointer: Cannot write to nullptr pointer");
  }
  napi_value value = argv[2];
  bool is_buffer = false;
  Check(env, napi_is_buffer(env, value, &is_buffer));
  if (!is_buffer) {
    napi_valuetype type = napi_undefined;
    Check(env, napi_typeof(env, value, &type));
    if (type != napi_null) {
      throw Napi::TypeError::New(
          env, "writePointer: Buffer instance expected as third argument");
    }
    const char* zero = nullptr;
    std::memcpy(slot, &zero, sizeof(zero));
    return nullptr;
  }
  // The retain flag counts only when exactly four arguments are passed.
  if (argc == 4) {
    bool retain = false;
    Check(env, napi_get_value_bool(env, argv[3], &retain));
    // Attached before the address is taken: a failure there leaves the
    // retention in place and the slot unchanged.
    if (retain) Retain(env, argv[0], value);
  }
  char* address = AddressOfBuffer(env, state, value);
  std::memcpy(slot, &address, sizeof(address));
  return nullptr;
}

}  // namespace bytewell

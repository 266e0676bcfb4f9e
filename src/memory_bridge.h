// Buffers over raw memory, the addresses of Buffers, and the per-environment
// ModuleState that serves both to JavaScript and, as a MemoryBridge, to peers.
#ifndef BYTEWELL_MEMORY_BRIDGE_INTERNAL_H_
#define BYTEWELL_MEMORY_BRIDGE_INTERNAL_H_

#include <node_api.h>

#include <cstdint>
#include <unordered_set>

#include "address_registry.h"
#include "bytewell/memory_bridge.h"

namespace bytewell {

// Every external Buffer made for the registry is at most 2^30 - 1 bytes.
constexpr uint64_t kMaxExternalLength = 1073741823;

// One per environment. Created by registration, owned by the environment as
// its instance data, destroyed only by the instance-data finalizer. Neither
// copyable nor movable: finalizer hints and the `instance` External hold its
// address.
class ModuleState final : public MemoryBridge {
 public:
  explicit ModuleState(napi_env env);
  // Deletes `buffer_from` if still held and the slot references (statuses
  // ignored), then the registry goes with its weak references.
  ~ModuleState();
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

  napi_value BufferForAddress(char* address, uint64_t length) override;
  char* AddressOfBuffer(napi_value buffer) override;
  void TrackArrayBuffer(napi_value array_buffer) override;

  // A live recorded ArrayBuffer at least `length` (>= 1) bytes long at the
  // non-null `address`, or a new external one of min(length, 2^30 - 1)
  // bytes, recorded.
  napi_value ArrayBufferForAddress(char* address, uint64_t length);

  napi_env env;
  AddressRegistry registry;
  // Strong reference to the host's Buffer.from; released by whichever of the
  // Buffer.from finalizer and the instance-data finalizer runs first.
  napi_ref buffer_from = nullptr;
  // The references that object slots hold, made in this environment by
  // _writeObject and not yet deleted by it. Slots lie in memory the module
  // does not own, so a slot still set when the environment goes (a worker
  // ends, the process exits) would leak its reference; the destructor
  // deletes these.
  std::unordered_set<napi_ref> slot_refs;
};

// The state installed as `env`'s instance data, or nullptr.
inline ModuleState* StateOf(napi_env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok) return nullptr;
  return static_cast<ModuleState*>(data);
}

// `state` is `env`'s instance data (nullptr without one), looked up once per
// call by the caller: every export needs it, most of them twice.
napi_value BufferForAddress(napi_env env, ModuleState* state, char* address,
                            uint64_t length);
char* AddressOfBuffer(napi_env env, ModuleState* state, napi_value buffer);

}  // namespace bytewell

#endif  // BYTEWELL_MEMORY_BRIDGE_INTERNAL_H_

// The per-environment map from the base address of an ArrayBuffer to that
// ArrayBuffer, held weakly, so that Buffers made for one address share one
// ArrayBuffer while it lives.
#ifndef BYTEWELL_ADDRESS_REGISTRY_H_
#define BYTEWELL_ADDRESS_REGISTRY_H_

#include <node_api.h>

#include <cstdint>
#include <unordered_map>

namespace bytewell {

struct RegistryEntry {
  // Count 0, in the registry's environment; owned by the entry. Null when
  // the entry only waits for finalizers (it then counts as dead).
  napi_ref weak_buffer = nullptr;
  // Registry finalizers attached for this address that have not run yet.
  // The entry exists exactly while this is above zero.
  uint64_t pending_finalizers = 0;
};

class AddressRegistry {
 public:
  // The map and a hold count live in storage of their own rather than in
  // the registry object. The registry holds it once, and so does every
  // registry finalizer not yet run (its finalize hint points here). External
  // Buffer finalizers can run after the instance-data finalizer has freed
  // the ModuleState (late at teardown, on some Node versions and in
  // terminated workers); they then find `attached` false, only drop their
  // hold, and the last hold frees the storage. No finalizer ever reaches a
  // released state.
  struct Storage {
    napi_env env;
    std::unordered_map<char*, RegistryEntry> entries;
    uint64_t holds = 1;
    bool attached = true;
  };

  explicit AddressRegistry(napi_env env);
  // Deletes the weak reference of every remaining entry and detaches the
  // storage; pending finalizers stay attached to their ArrayBuffers.
  ~AddressRegistry();
  AddressRegistry(const AddressRegistry&) = delete;
  AddressRegistry& operator=(const AddressRegistry&) = delete;

  // Records `array_buffer`, whose first byte is at `base`, and attaches a
  // registry finalizer to it, unless a live ArrayBuffer is already recorded
  // there. A null base, or a SharedArrayBuffer (whose length Node-API cannot
  // report), is not recorded.
  void RecordArrayBuffer(napi_value array_buffer, char* base);

  // For an external Buffer over `base` whose registry finalizer was attached
  // with a hint from AcquireFinalizerHint: first count that finalizer, then
  // adopt its ArrayBuffer unless a live one is recorded there. Counting comes
  // first so that a failure in between never leaves the finalizer uncounted.
  void CountPendingFinalizer(char* base);
  void AdoptArrayBuffer(napi_value array_buffer, char* base);

  // A live recorded ArrayBuffer that begins at `address` and is at least
  // `length` bytes long, or nullptr. Changes nothing.
  napi_value FindLiveArrayBuffer(char* address, uint64_t length);

  // The finalize hint of a registry finalizer that is about to be attached;
  // give it back with ReleaseFinalizerHint if attaching fails.
  void* AcquireFinalizerHint();
  static void ReleaseFinalizerHint(void* hint);

  // The registry finalizer: `data` is the address, `hint` the storage.
  static void Finalize(napi_env env, void* data, void* hint);

  // Read-only views for diagnostics.
  const Storage& storage() const { return *storage_; }

 private:
  static void ReleaseAddress(Storage* storage, char* address);

  Storage* storage_;
};

}  // namespace bytewell

#endif  // BYTEWELL_ADDRESS_REGISTRY_H_

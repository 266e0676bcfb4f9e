// The per-environment map from the base address of an ArrayBuffer to that
// ArrayBuffer, held weakly, so that Buffers made for one address share one
// ArrayBuffer while it lives.
#ifndef BYTEWELL_ADDRESS_REGISTRY_H_
#define BYTEWELL_ADDRESS_REGISTRY_H_

#include <node_api.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace bytewell {

struct RegistryEntry {
  // Count 0, in the registry's environment; owned by the entry. Null when
  // the entry only waits for finalizers (it then counts as dead).
  napi_ref weak_buffer = nullptr;
  // Registry finalizers attached for this address that have not been
  // applied yet. The entry exists exactly while this is above zero.
  uint32_t pending_finalizers = 0;
  // Whether `weak_buffer` came from napi_add_finalizer and so also carries
  // the registry finalizer of the ArrayBuffer it refers to: one reference
  // serves as weak reference and as finalizer. Such a reference is only
  // replaced once dead, and right after the queue was drained. On Node,
  // deleting it then cancels its finalizer, which the entry counts as run.
  // With queued finalizers it is left to its finalizer instead: Deno
  // cancels the finalizer of a deleted reference only some of the time.
  bool owns_finalizer = false;
};

// The finalize data of an entry's own reference where finalizers are
// queued, so that its key names the reference and not only the address:
// an entry may have replaced it since.
struct OwnedReference {
  char* address;
  napi_ref ref;
};

// A registry finalizer that has run: what it was attached with (the
// address, or with queued finalizers an OwnedReference for an entry's own
// reference), and whether it was the finalizer of an entry's own reference.
struct FinalizedKey {
  void* data;
  bool owned_reference;
};

class AddressRegistry {
 public:
  // The map, the queue of finalized keys and a hold count live in storage
  // of their own rather than in the registry object. The registry holds it
  // once, and so does every registry finalizer not yet run (its finalize
  // hint points here). External Buffer finalizers can run after the
  // instance-data finalizer has freed the ModuleState (late at teardown, on
  // some Node versions and in terminated workers); they then find
  // `attached` false, only drop their hold, and the last hold frees the
  // storage. No finalizer ever reaches a released state.
  //
  // Finalizers may run on any thread, or inside garbage collection where no
  // Node-API call is allowed (Deno runs them there). Unless the host is
  // known to run them on the JavaScript thread outside collection (Node,
  // Bun), a finalizer only pushes its key onto `queue`, and the JavaScript
  // thread applies the keys: at the registry's next recording or lookup, at
  // teardown, from a cleanup hook and, where the host has
  // node_api_post_finalizer, from a callback posted by a finalizer.
  struct Storage {
    napi_env env;
    std::unordered_map<char*, RegistryEntry> entries;
    std::atomic<uint64_t> holds{1};
    std::atomic<bool> attached{true};

    // Set once, before any finalizer is attached.
    bool defer_finalizers = false;
    std::thread::id js_thread;
    using PostFinalizer = napi_status (*)(napi_env, napi_finalize, void*,
                                          void*);
    PostFinalizer post_finalizer = nullptr;

    std::mutex queue_mutex;
    std::vector<FinalizedKey> queue;  // guarded by queue_mutex
    // Whether `queue` may hold keys; read without the lock on every call.
    std::atomic<bool> queued{false};
    // Whether a drain posted through post_finalizer is still to run.
    std::atomic<bool> drain_posted{false};
    bool cleanup_hook_added = false;
  };

  explicit AddressRegistry(napi_env env);
  // Applies the queued keys, deletes the reference of every remaining entry
  // (counting the finalizers that deletion cancels as run) and detaches the
  // storage; external Buffer finalizers stay attached to their storage.
  ~AddressRegistry();
  AddressRegistry(const AddressRegistry&) = delete;
  AddressRegistry& operator=(const AddressRegistry&) = delete;

  // Switches to queued finalizers; called once, before anything is
  // recorded, on hosts that may run finalizers off the JavaScript thread or
  // inside garbage collection.
  void DeferFinalizers();

  // Records `array_buffer`, whose first byte is at `base`, with a reference
  // that also carries its registry finalizer, unless a live ArrayBuffer is
  // already recorded there. A null base, or a SharedArrayBuffer (whose
  // length Node-API cannot report), is not recorded.
  void RecordArrayBuffer(napi_value array_buffer, char* base);

  // For an external Buffer over `base` whose registry finalizer was attached
  // with a hint from AcquireFinalizerHint: first count that finalizer, then
  // adopt its ArrayBuffer unless a live one is recorded there. Counting comes
  // first so that a failure in between never leaves the finalizer uncounted.
  void CountPendingFinalizer(char* base);
  void AdoptArrayBuffer(napi_value array_buffer, char* base);

  // A live recorded ArrayBuffer that begins at `address` and is at least
  // `length` bytes long, or nullptr. Changes nothing but the keys it
  // applies from the queue.
  napi_value FindLiveArrayBuffer(char* address, uint64_t length);

  // The finalize hint of a registry finalizer that is about to be attached;
  // give it back with ReleaseFinalizerHint if attaching fails.
  void* AcquireFinalizerHint();
  static void ReleaseFinalizerHint(void* hint);

  // The finalizer of external Buffers made for the registry: `data` is the
  // address, `hint` the storage.
  static void Finalize(napi_env env, void* data, void* hint);

  // Applies the keys that finalizers have queued; on the JavaScript thread,
  // outside collection. Every recording and lookup does this first.
  void ApplyQueuedKeys() { Drain(storage_); }

  // Read-only views for diagnostics.
  const Storage& storage() const { return *storage_; }

 private:
  // The finalizer of an entry's own reference: `data` is the address,
  // `hint` the storage.
  static void FinalizeOwnedReference(napi_env env, void* data, void* hint);
  static void OnFinalized(Storage* storage, FinalizedKey key);
  static void Apply(Storage* storage, FinalizedKey key);
  static void ApplyToEntry(Storage* storage, char* address, FinalizedKey key,
                           const OwnedReference* owned);
  // Applies the queued keys; on the JavaScript thread, outside collection.
  static void Drain(Storage* storage);
  static void DrainPosted(napi_env env, void* data, void* hint);
  static void DrainAtCleanup(void* arg);
  // Lets go of `entry`'s reference: deleted, and the finalizer it carries
  // counted as run where deletion cancels it (Node); with queued finalizers
  // left to that finalizer, or deleted at teardown.
  static void DropReference(Storage* storage, RegistryEntry& entry,
                            bool at_teardown = false);
  // The recorded ArrayBuffer of the entry at `address` if it is still
  // alive, else nullptr; applies the queued keys first.
  napi_value LiveValue(char* address);

  Storage* storage_;
};

// Defined here so that the test probe, which reads the registry as its next
// call finds it, can apply the queue too.
inline void AddressRegistry::Drain(Storage* storage) {
  if (!storage->queued.load(std::memory_order_acquire)) return;
  std::vector<FinalizedKey> keys;
  {
    std::lock_guard<std::mutex> lock(storage->queue_mutex);
    keys.swap(storage->queue);
    storage->queued.store(false, std::memory_order_relaxed);
  }
  for (const FinalizedKey& key : keys) Apply(storage, key);
}

inline void AddressRegistry::Apply(Storage* storage, FinalizedKey key) {
  char* address = static_cast<char*>(key.data);
  OwnedReference* owned = nullptr;
  if (key.owned_reference) {
    // Its finalizer has run: the reference is deleted now.
    napi_ref ref = nullptr;
    if (storage->defer_finalizers) {
      owned = static_cast<OwnedReference*>(key.data);
      address = owned->address;
      ref = owned->ref;
    } else {
      auto found = storage->entries.find(address);
      if (found != storage->entries.end() && found->second.owns_finalizer) {
        ref = found->second.weak_buffer;
      }
    }
    if (ref != nullptr) napi_delete_reference(storage->env, ref);
  }
  ApplyToEntry(storage, address, key, owned);
  delete owned;
}

inline void AddressRegistry::ApplyToEntry(Storage* storage, char* address,
                                          FinalizedKey key,
                                          const OwnedReference* owned) {
  auto found = storage->entries.find(address);
  if (found == storage->entries.end()) return;
  RegistryEntry& entry = found->second;
  if (key.owned_reference && entry.owns_finalizer &&
      (owned == nullptr || owned->ref == entry.weak_buffer)) {
    entry.weak_buffer = nullptr;
    entry.owns_finalizer = false;
  }
  if (entry.pending_finalizers > 0 && --entry.pending_finalizers > 0) return;
  if (entry.weak_buffer != nullptr) {
    napi_delete_reference(storage->env, entry.weak_buffer);
  }
  storage->entries.erase(found);
}

}  // namespace bytewell

#endif  // BYTEWELL_ADDRESS_REGISTRY_H_

#include "address_registry.h"

#include <utility>

#include "errors.h"

#if defined(__ELF__)
// Newer than Node-API 8 and absent from the headers: declared weak, so that
// it is null where the host does not export it, and a host without it still
// loads the add-on (no symbol version is asked for either).
extern "C" napi_status node_api_post_finalizer(napi_env env,
                                               napi_finalize finalize_cb,
                                               void* finalize_data,
                                               void* finalize_hint)
    __attribute__((weak));
#endif

namespace bytewell {

AddressRegistry::AddressRegistry(napi_env env) : storage_(new Storage()) {
  storage_->env = env;
  storage_->js_thread = std::this_thread::get_id();
}

AddressRegistry::~AddressRegistry() {
  Storage* storage = storage_;
  if (storage->cleanup_hook_added) {
    napi_remove_env_cleanup_hook(storage->env, DrainAtCleanup, storage);
    storage->cleanup_hook_added = false;
  }
  Drain(storage);
  for (auto& [address, entry] : storage->entries) {
    if (entry.weak_buffer != nullptr) DropReference(storage, entry, true);
  }
  storage->entries.clear();
  storage->attached.store(false, std::memory_order_release);
  ReleaseFinalizerHint(storage);
}

void AddressRegistry::DeferFinalizers() {
  Storage* storage = storage_;
  storage->defer_finalizers = true;
#if defined(__ELF__)
  storage->post_finalizer = node_api_post_finalizer;
#endif
  storage->cleanup_hook_added =
      napi_add_env_cleanup_hook(storage->env, DrainAtCleanup, storage) ==
      napi_ok;
}

napi_value AddressRegistry::LiveValue(char* address) {
  Storage* storage = storage_;
  napi_env env = storage->env;
  Drain(storage);
  auto found = storage->entries.find(address);
  if (found == storage->entries.end() || found->second.weak_buffer == nullptr) {
    return nullptr;
  }
  napi_value value = nullptr;
  Check(env, napi_get_reference_value(env, found->second.weak_buffer, &value));
  // A key queued meanwhile may be this entry's: applied first, so that a
  // collected ArrayBuffer is never handed out.
  if (value != nullptr && storage->queued.load(std::memory_order_acquire)) {
    Drain(storage);
    found = storage->entries.find(address);
    if (found == storage->entries.end() ||
        found->second.weak_buffer == nullptr) {
      return nullptr;
    }
  }
  return value;
}

void AddressRegistry::RecordArrayBuffer(napi_value array_buffer, char* base) {
  if (base == nullptr) return;
  if (LiveValue(base) != nullptr) return;
  Storage* storage = storage_;
  napi_env env = storage->env;
  bool is_array_buffer = false;
  Check(env, napi_is_arraybuffer(env, array_buffer, &is_array_buffer));
  if (!is_array_buffer) return;

  // The reference is made before the entry changes, so a failure leaves the
  // registry as it was.
  napi_ref weak = nullptr;
  OwnedReference* owned = nullptr;
  if (storage->defer_finalizers) owned = new OwnedReference{base, nullptr};
  void* data = owned != nullptr ? static_cast<void*>(owned) : base;
  void* hint = AcquireFinalizerHint();
  if (napi_add_finalizer(env, array_buffer, data, FinalizeOwnedReference, hint,
                         &weak) != napi_ok) {
    Napi::Error error = Napi::Error::New(env);
    ReleaseFinalizerHint(hint);
    delete owned;
    throw error;
  }
  // Before the finalizer can run: `array_buffer` is alive here.
  if (owned != nullptr) owned->ref = weak;
  // Finalizers that ran during the calls above are applied before a dead
  // reference is replaced, with nothing in between that could run more.
  Drain(storage);
  RegistryEntry& entry = storage->entries[base];
  if (entry.weak_buffer != nullptr) DropReference(storage, entry);
  entry.weak_buffer = weak;
  entry.owns_finalizer = true;
  ++entry.pending_finalizers;
}

void AddressRegistry::CountPendingFinalizer(char* base) {
  ++storage_->entries[base].pending_finalizers;
}

void AddressRegistry::AdoptArrayBuffer(napi_value array_buffer, char* base) {
  if (LiveValue(base) != nullptr) return;
  Storage* storage = storage_;
  napi_env env = storage->env;
  napi_ref weak = nullptr;
  Check(env, napi_create_reference(env, array_buffer, 0, &weak));
  Drain(storage);
  // Still there: its count includes the external Buffer's finalizer.
  RegistryEntry& entry = storage->entries[base];
  if (entry.weak_buffer != nullptr) DropReference(storage, entry);
  entry.weak_buffer = weak;
  entry.owns_finalizer = false;
}

napi_value AddressRegistry::FindLiveArrayBuffer(char* address,
                                                uint64_t length) {
  napi_value array_buffer = LiveValue(address);
  if (array_buffer == nullptr) return nullptr;
  napi_env env = storage_->env;
  size_t byte_length = 0;
  Check(env,
        napi_get_arraybuffer_info(env, array_buffer, nullptr, &byte_length));
  if (static_cast<uint64_t>(byte_length) < length) return nullptr;
  return array_buffer;
}

void* AddressRegistry::AcquireFinalizerHint() {
  storage_->holds.fetch_add(1, std::memory_order_relaxed);
  return storage_;
}

void AddressRegistry::ReleaseFinalizerHint(void* hint) {
  Storage* storage = static_cast<Storage*>(hint);
  if (storage->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete storage;
  }
}

// Runs once per external Buffer made for the registry, when the host
// releases its storage (possibly off the JavaScript thread, possibly after
// the state is gone). Hands the address on and drops the hint's hold.
void AddressRegistry::Finalize(napi_env /*env*/, void* data, void* hint) {
  Storage* storage = static_cast<Storage*>(hint);
  OnFinalized(storage, {data, false});
  ReleaseFinalizerHint(storage);
}

// Runs once per recorded ArrayBuffer whose reference was not deleted first,
// when the host finalizes it (possibly inside garbage collection). Hands the
// address on and drops the hint's hold.
void AddressRegistry::FinalizeOwnedReference(napi_env /*env*/, void* data,
                                             void* hint) {
  Storage* storage = static_cast<Storage*>(hint);
  if (!storage->attached.load(std::memory_order_acquire) &&
      storage->defer_finalizers) {
    // The registry deleted the reference at teardown; only the record of
    // it is left.
    delete static_cast<OwnedReference*>(data);
  } else {
    OnFinalized(storage, {data, true});
  }
  ReleaseFinalizerHint(storage);
}

void AddressRegistry::OnFinalized(Storage* storage, FinalizedKey key) {
  if (!storage->attached.load(std::memory_order_acquire)) return;
  const bool on_js_thread = std::this_thread::get_id() == storage->js_thread;
  if (!storage->defer_finalizers && on_js_thread) {
    Apply(storage, key);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(storage->queue_mutex);
    storage->queue.push_back(key);
    storage->queued.store(true, std::memory_order_release);
  }
  // Posting is only allowed from the environment's own thread.
  if (storage->post_finalizer != nullptr && on_js_thread &&
      !storage->drain_posted.exchange(true)) {
    storage->holds.fetch_add(1, std::memory_order_relaxed);
    if (storage->post_finalizer(storage->env, DrainPosted, nullptr, storage) !=
        napi_ok) {
      storage->drain_posted.store(false);
      // The registry's own hold is still there: never the last.
      storage->holds.fetch_sub(1, std::memory_order_relaxed);
    }
  }
}

// Runs on the JavaScript thread, outside collection, once per successful
// post: applies the queued keys and drops the post's hold.
void AddressRegistry::DrainPosted(napi_env /*env*/, void* /*data*/,
                                  void* hint) {
  Storage* storage = static_cast<Storage*>(hint);
  storage->drain_posted.store(false);
  if (storage->attached.load(std::memory_order_acquire)) Drain(storage);
  ReleaseFinalizerHint(storage);
}

// Runs at environment teardown, before the instance-data finalizer, unless
// the registry has removed it: applies the queued keys.
void AddressRegistry::DrainAtCleanup(void* arg) {
  Storage* storage = static_cast<Storage*>(arg);
  storage->cleanup_hook_added = false;
  Drain(storage);
}

void AddressRegistry::DropReference(Storage* storage, RegistryEntry& entry,
                                    bool at_teardown) {
  napi_ref ref = entry.weak_buffer;
  const bool owns_finalizer = entry.owns_finalizer;
  entry.weak_buffer = nullptr;
  entry.owns_finalizer = false;
  // With queued finalizers, an entry's own reference is left to its
  // finalizer, which comes with its record of the reference and deletes it
  // then; at teardown it is deleted here, and whether its finalizer still
  // comes is the host's affair (if it does, it finds the storage detached,
  // and its hold keeps the storage alive).
  if (owns_finalizer && storage->defer_finalizers && !at_teardown) return;
  napi_delete_reference(storage->env, ref);
  if (owns_finalizer && !storage->defer_finalizers) {
    --entry.pending_finalizers;
    // The registry's own hold is still there: never the last.
    storage->holds.fetch_sub(1, std::memory_order_relaxed);
  }
}

}  // namespace bytewell

#include "address_registry.h"

#include "errors.h"

namespace bytewell {

AddressRegistry::AddressRegistry(napi_env env) : storage_(new Storage()) {
  storage_->env = env;
}

AddressRegistry::~AddressRegistry() {
  for (auto& [address, entry] : storage_->entries) {
    if (entry.weak_buffer != nullptr) {
      napi_delete_reference(storage_->env, entry.weak_buffer);
      entry.weak_buffer = nullptr;
    }
  }
  storage_->entries.clear();
  storage_->attached = false;
  if (--storage_->holds == 0) delete storage_;
}

namespace {

// The recorded ArrayBuffer if it is still alive, else nullptr.
napi_value LiveValue(napi_env env, const RegistryEntry& entry) {
  if (entry.weak_buffer == nullptr) return nullptr;
  napi_value value = nullptr;
  Check(env, napi_get_reference_value(env, entry.weak_buffer, &value));
  return value;
}

}  // namespace

void AddressRegistry::RecordArrayBuffer(napi_value array_buffer, char* base) {
  if (base == nullptr) return;
  napi_env env = storage_->env;
  auto& entries = storage_->entries;
  auto found = entries.find(base);
  if (found != entries.end() && LiveValue(env, found->second) != nullptr) {
    return;
  }
  bool is_array_buffer = false;
  Check(env, napi_is_arraybuffer(env, array_buffer, &is_array_buffer));
  if (!is_array_buffer) return;

  // Reference and finalizer are both made before the entry changes, so a
  // failure of either leaves the registry as it was.
  napi_ref weak = nullptr;
  Check(env, napi_create_reference(env, array_buffer, 0, &weak));
  void* hint = AcquireFinalizerHint();
  if (napi_add_finalizer(env, array_buffer, base, Finalize, hint, nullptr) !=
      napi_ok) {
    Napi::Error error = Napi::Error::New(env);
    ReleaseFinalizerHint(hint);
    napi_delete_reference(env, weak);
    throw error;
  }

  if (found == entries.end()) {
    entries.emplace(base, RegistryEntry{weak, 1});
    return;
  }
  RegistryEntry& entry = found->second;
  if (entry.weak_buffer != nullptr) {
    napi_delete_reference(env, entry.weak_buffer);
  }
  entry.weak_buffer = weak;
  ++entry.pending_finalizers;
}

void AddressRegistry::CountPendingFinalizer(char* base) {
  ++storage_->entries[base].pending_finalizers;
}

void AddressRegistry::AdoptArrayBuffer(napi_value array_buffer, char* base) {
  napi_env env = storage_->env;
  RegistryEntry& entry = storage_->entries[base];
  if (LiveValue(env, entry) != nullptr) return;
  napi_ref weak = nullptr;
  Check(env, napi_create_reference(env, array_buffer, 0, &weak));
  if (entry.weak_buffer != nullptr) {
    napi_delete_reference(env, entry.weak_buffer);
  }
  entry.weak_buffer = weak;
}

napi_value AddressRegistry::FindLiveArrayBuffer(char* address,
                                                uint64_t length) {
  napi_env env = storage_->env;
  auto found = storage_->entries.find(address);
  if (found == storage_->entries.end()) return nullptr;
  napi_value array_buffer = LiveValue(env, found->second);
  if (array_buffer == nullptr) return nullptr;
  size_t byte_length = 0;
  Check(env,
        napi_get_arraybuffer_info(env, array_buffer, nullptr, &byte_length));
  if (static_cast<uint64_t>(byte_length) < length) return nullptr;
  return array_buffer;
}

void* AddressRegistry::AcquireFinalizerHint() {
  ++storage_->holds;
  return storage_;
}

void AddressRegistry::ReleaseFinalizerHint(void* hint) {
  Storage* storage = static_cast<Storage*>(hint);
  if (--storage->holds == 0) delete storage;
}

// Runs once per registry finalizer, when the host finalizes the recorded
// ArrayBuffer or releases an external Buffer's storage (possibly after the
// state is gone). Lowers the address's count and drops the hint's hold.
void AddressRegistry::Finalize(napi_env /*env*/, void* data, void* hint) {
  Storage* storage = static_cast<Storage*>(hint);
  if (storage->attached) ReleaseAddress(storage, static_cast<char*>(data));
  ReleaseFinalizerHint(storage);
}

void AddressRegistry::ReleaseAddress(Storage* storage, char* address) {
  auto found = storage->entries.find(address);
  if (found == storage->entries.end()) return;
  if (--found->second.pending_finalizers > 0) return;
  if (found->second.weak_buffer != nullptr) {
    napi_delete_reference(storage->env, found->second.weak_buffer);
  }
  storage->entries.erase(found);
}

}  // namespace bytewell

#include "memory_bridge.h"

#include <algorithm>

#include "errors.h"
#include "fatal.h"

namespace bytewell {

namespace {

// The finalizer of external Buffers made without the registry (the null
// Buffer, Buffers made where the environment has no state). It is given no
// record and frees nothing; the memory belongs to someone else.
void PlainFinalizer(napi_env /*env*/, void* /*data*/, void* /*hint*/) {}

napi_value PlainExternalBuffer(napi_env env, char* address, size_t length) {
  napi_value buffer = nullptr;
  Check(env, napi_create_external_buffer(env, length, address, PlainFinalizer,
                                         nullptr, &buffer));
  return buffer;
}

// Marks a one-byte Buffer that stands for a zero-length request. The key is
// looked up through Symbol.for each time: nothing is cached per environment.
void SetPointerOnlyTag(napi_env env, napi_value buffer) {
  napi_value yes = nullptr;
  Check(env, napi_get_boolean(env, true, &yes));
  static constexpr char kKey[] = "nodejs.bytewell.pointer_only";
  napi_value key_text = nullptr;
  Check(env, napi_create_string_utf8(env, kKey, sizeof(kKey) - 1, &key_text));
  napi_value global = nullptr;
  Check(env, napi_get_global(env, &global));
  napi_value symbol_ctor = nullptr;
  Check(env, napi_get_named_property(env, global, "Symbol", &symbol_ctor));
  napi_value symbol_for = nullptr;
  Check(env, napi_get_named_property(env, symbol_ctor, "for", &symbol_for));
  napi_value key = nullptr;
  Check(env,
        napi_call_function(env, symbol_ctor, symbol_for, 1, &key_text, &key));
  Check(env, napi_set_property(env, buffer, key, yes));
}

// Buffer.from(array_buffer, 0, length): a Buffer sharing its bytes.
napi_value ViewOf(napi_env env, napi_ref buffer_from, napi_value array_buffer,
                  uint64_t length) {
  napi_value from = nullptr;
  Check(env, napi_get_reference_value(env, buffer_from, &from));
  napi_value argv[3] = {array_buffer, nullptr, nullptr};
  Check(env, napi_create_double(env, 0, &argv[1]));
  Check(env, napi_create_double(env, static_cast<double>(length), &argv[2]));
  napi_value receiver = nullptr;
  Check(env, napi_get_undefined(env, &receiver));
  napi_value view = nullptr;
  Check(env, napi_call_function(env, receiver, from, 3, argv, &view));
  return view;
}

}  // namespace

ModuleState::ModuleState(napi_env env) : env(env), registry(env) {}

ModuleState::~ModuleState() {
  if (buffer_from != nullptr) {
    napi_delete_reference(env, buffer_from);
    buffer_from = nullptr;
  }
  for (napi_ref ref : slot_refs) napi_delete_reference(env, ref);
  slot_refs.clear();
}

napi_value ModuleState::BufferForAddress(char* address, uint64_t length) {
  return bytewell::BufferForAddress(env, this, address, length);
}

char* ModuleState::AddressOfBuffer(napi_value buffer) {
  return bytewell::AddressOfBuffer(env, this, buffer);
}

void ModuleState::TrackArrayBuffer(napi_value array_buffer) {
  void* data = nullptr;
  Check(env, napi_get_arraybuffer_info(env, array_buffer, &data, nullptr));
  registry.RecordArrayBuffer(array_buffer, static_cast<char*>(data));
}

napi_value ModuleState::ArrayBufferForAddress(char* address, uint64_t length) {
  BYTEWELL_ASSERT(address != nullptr);
  // Asked with the requested length, before any cap.
  if (napi_value found = registry.FindLiveArrayBuffer(address, length)) {
    return found;
  }
  size_t capped = static_cast<size_t>(std::min(length, kMaxExternalLength));
  void* hint = registry.AcquireFinalizerHint();
  napi_value external = nullptr;
  if (napi_create_external_buffer(env, capped, address,
                                  AddressRegistry::Finalize, hint,
                                  &external) != napi_ok) {
    Napi::Error error = Napi::Error::New(env);
    AddressRegistry::ReleaseFinalizerHint(hint);
    throw error;
  }
  registry.CountPendingFinalizer(address);
  napi_value array_buffer = nullptr;
  Check(env, napi_get_typedarray_info(env, external, nullptr, nullptr, nullptr,
                                      &array_buffer, nullptr));
  registry.AdoptArrayBuffer(array_buffer, address);
  // The external Buffer itself is not handed out; callers make their own
  // view of its ArrayBuffer.
  return array_buffer;
}

napi_value BufferForAddress(napi_env env, ModuleState* state, char* address,
                            uint64_t length) {
  if (address == nullptr) return PlainExternalBuffer(env, nullptr, 0);
  uint64_t n = length == 0 ? 1 : length;
  napi_value buffer = nullptr;
  if (state == nullptr) {
    buffer = PlainExternalBuffer(env, address, static_cast<size_t>(n));
  } else {
    napi_value array_buffer = state->ArrayBufferForAddress(address, n);
    BYTEWELL_ASSERT(array_buffer != nullptr);
    // Buffer.from gets n itself, not the capped length of the ArrayBuffer:
    // what it does past the end is the host's decision.
    buffer = ViewOf(env, state->buffer_from, array_buffer, n);
  }
  if (length == 0) SetPointerOnlyTag(env, buffer);
  return buffer;
}

namespace {

// Gives `data`, a view's first byte, after recording the view's ArrayBuffer
// under the ArrayBuffer's own base: the registry's key is not the view's
// start.
char* RecordView(ModuleState* state, void* data, napi_value array_buffer,
                 size_t byte_offset) {
  char* address = static_cast<char*>(data);
  if (state != nullptr && address != nullptr) {
    char* base = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(data) -
                                         byte_offset);
    state->registry.RecordArrayBuffer(array_buffer, base);
  }
  return address;
}

// A DataView passes the host's Buffer check but is no typed array, so the
// typed-array call fails for it; its first byte, ArrayBuffer and offset come
// from the DataView call instead. Out of line, so that AddressOfBuffer's path
// for Buffers keeps its registers.
[[gnu::cold, gnu::noinline]] char* AddressOfDataView(napi_env env,
                                                     ModuleState* state,
                                                     napi_value value) {
  void* data = nullptr;
  napi_value array_buffer = nullptr;
  size_t byte_offset = 0;
  bool is_dataview = false;
  Check(env, napi_is_dataview(env, value, &is_dataview));
  if (is_dataview) {
    Check(env, napi_get_dataview_info(env, value, nullptr, &data, &array_buffer,
                                      &byte_offset));
  } else {
    // Asked again, so that the error raised is this call's own: the
    // DataView check replaced the host's last error.
    Check(env, napi_get_typedarray_info(env, value, nullptr, nullptr, &data,
                                        &array_buffer, &byte_offset));
  }
  return RecordView(state, data, array_buffer, byte_offset);
}

}  // namespace

char* AddressOfBuffer(napi_env env, ModuleState* state, napi_value buffer) {
  // One call gives the first byte, the ArrayBuffer and the view's offset.
  void* data = nullptr;
  napi_value array_buffer = nullptr;
  size_t byte_offset = 0;
  if (napi_get_typedarray_info(env, buffer, nullptr, nullptr, &data,
                               &array_buffer, &byte_offset) != napi_ok) {
    return AddressOfDataView(env, state, buffer);
  }
  return RecordView(state, data, array_buffer, byte_offset);
}

}  // namespace bytewell

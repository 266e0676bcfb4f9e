// The floor: what any export of an add-on like bytewell must pay, written
// against raw Node-API with nothing else in the way. Each function does the
// least its row in the benchmark stands for:
//   empty       (a) nothing;
//   basic       (b) the calls every export makes: is-Buffer check, offset
//                   conversion, typed-array info, instance data, a Number;
//   lookup      (c) (b) plus one hash-map lookup and one weak-reference read;
//   fresh       (d) (b) plus an external Buffer with a finalizer and one call
//                   of the captured Buffer.from(ab, 0, n);
//   cached      (e) (b) plus one Buffer.from(ab, 0, n) on a cached
//                   ArrayBuffer.
// Failures only throw a plain message: the rows measure the success path.
#include <node_api.h>

#include <cstdint>
#include <unordered_map>

namespace {

struct Floor {
  napi_ref buffer_from = nullptr;  // strong
  napi_ref cached = nullptr;       // strong, a 4 KiB ArrayBuffer
  // ArrayBuffer base -> weak reference, as a registry would keep it.
  std::unordered_map<char*, napi_ref> weak;
};

bool Failed(napi_env env, napi_status status) {
  if (status == napi_ok) return false;
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  if (!pending) napi_throw_error(env, nullptr, "floor: Node-API call failed");
  return true;
}

#define FLOOR_CHECK(call) \
  if (Failed(env, (call))) return nullptr

// The shared part of (b) to (e): the Buffer's address plus the offset, with
// its ArrayBuffer and the state. Returns false with an exception pending.
bool Prologue(napi_env env, napi_callback_info info, size_t argc_wanted,
              napi_value* argv, char** address, napi_value* array_buffer,
              char** base, Floor** floor) {
  size_t argc = argc_wanted;
  if (Failed(env, napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr)))
    return false;
  bool is_buffer = false;
  if (Failed(env, napi_is_buffer(env, argv[0], &is_buffer))) return false;
  if (!is_buffer) {
    napi_throw_type_error(env, nullptr, "Buffer instance expected");
    return false;
  }
  int64_t offset = 0;
  if (Failed(env, napi_get_value_int64(env, argv[1], &offset))) return false;
  void* data = nullptr;
  size_t byte_offset = 0;
  if (Failed(env, napi_get_typedarray_info(env, argv[0], nullptr, nullptr,
                                           &data, array_buffer, &byte_offset)))
    return false;
  void* state = nullptr;
  if (Failed(env, napi_get_instance_data(env, &state))) return false;
  *floor = static_cast<Floor*>(state);
  *base = static_cast<char*>(data) - byte_offset;
  *address = static_cast<char*>(data) + offset;
  return true;
}

napi_value Empty(napi_env /*env*/, napi_callback_info /*info*/) {
  return nullptr;
}

napi_value Basic(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  char* address = nullptr;
  char* base = nullptr;
  napi_value array_buffer = nullptr;
  Floor* floor = nullptr;
  if (!Prologue(env, info, 2, argv, &address, &array_buffer, &base, &floor))
    return nullptr;
  napi_value result = nullptr;
  FLOOR_CHECK(napi_create_double(
      env, static_cast<double>(reinterpret_cast<uintptr_t>(address)), &result));
  return result;
}

// (b) plus the registry's hit: one hash-map lookup and one weak-reference
// read. Returns false with an exception pending.
bool LookupPrologue(napi_env env, napi_callback_info info, char** address) {
  napi_value argv[2];
  char* base = nullptr;
  napi_value array_buffer = nullptr;
  Floor* floor = nullptr;
  if (!Prologue(env, info, 2, argv, address, &array_buffer, &base, &floor))
    return false;
  auto found = floor->weak.find(base);
  if (found == floor->weak.end()) {
    // First sight of this ArrayBuffer: not part of the steady state.
    napi_ref ref = nullptr;
    if (Failed(env, napi_create_reference(env, array_buffer, 0, &ref)))
      return false;
    found = floor->weak.emplace(base, ref).first;
  }
  napi_value live = nullptr;
  return !Failed(env, napi_get_reference_value(env, found->second, &live));
}

napi_value Lookup(napi_env env, napi_callback_info info) {
  char* address = nullptr;
  if (!LookupPrologue(env, info, &address)) return nullptr;
  napi_value result = nullptr;
  FLOOR_CHECK(napi_create_double(
      env, static_cast<double>(reinterpret_cast<uintptr_t>(address)), &result));
  return result;
}

// Lookup, with the address as 16 hexadecimal digits: the floor of
// hexAddress, whose only extra over address is making that string.
napi_value LookupHex(napi_env env, napi_callback_info info) {
  char* address = nullptr;
  if (!LookupPrologue(env, info, &address)) return nullptr;
  static const char kDigits[] = "0123456789ABCDEF";
  uint64_t value = reinterpret_cast<uintptr_t>(address);
  char text[16];
  for (int i = 15; i >= 0; --i, value >>= 4) text[i] = kDigits[value & 15];
  napi_value result = nullptr;
  FLOOR_CHECK(napi_create_string_latin1(env, text, sizeof(text), &result));
  return result;
}

// Buffer.from(array_buffer, 0, length) through the captured function.
napi_value ViewOf(napi_env env, Floor* floor, napi_value array_buffer,
                  uint32_t length) {
  napi_value from = nullptr;
  FLOOR_CHECK(napi_get_reference_value(env, floor->buffer_from, &from));
  napi_value args[3] = {array_buffer, nullptr, nullptr};
  FLOOR_CHECK(napi_create_double(env, 0, &args[1]));
  FLOOR_CHECK(napi_create_double(env, length, &args[2]));
  napi_value receiver = nullptr;
  FLOOR_CHECK(napi_get_undefined(env, &receiver));
  napi_value view = nullptr;
  FLOOR_CHECK(napi_call_function(env, receiver, from, 3, args, &view));
  return view;
}

// Runs when the host releases a fresh external Buffer's memory, which this
// add-on does not own: nothing to free.
void FreshFinalizer(napi_env /*env*/, void* /*data*/, void* /*hint*/) {}

napi_value Fresh(napi_env env, napi_callback_info info) {
  napi_value argv[3];
  char* address = nullptr;
  char* base = nullptr;
  napi_value array_buffer = nullptr;
  Floor* floor = nullptr;
  if (!Prologue(env, info, 3, argv, &address, &array_buffer, &base, &floor))
    return nullptr;
  uint32_t length = 0;
  FLOOR_CHECK(napi_get_value_uint32(env, argv[2], &length));
  napi_value external = nullptr;
  FLOOR_CHECK(napi_create_external_buffer(env, length, address, FreshFinalizer,
                                          nullptr, &external));
  napi_value external_ab = nullptr;
  FLOOR_CHECK(napi_get_typedarray_info(env, external, nullptr, nullptr, nullptr,
                                       &external_ab, nullptr));
  return ViewOf(env, floor, external_ab, length);
}

napi_value Cached(napi_env env, napi_callback_info info) {
  napi_value argv[3];
  char* address = nullptr;
  char* base = nullptr;
  napi_value array_buffer = nullptr;
  Floor* floor = nullptr;
  if (!Prologue(env, info, 3, argv, &address, &array_buffer, &base, &floor))
    return nullptr;
  uint32_t length = 0;
  FLOOR_CHECK(napi_get_value_uint32(env, argv[2], &length));
  napi_value cached = nullptr;
  FLOOR_CHECK(napi_get_reference_value(env, floor->cached, &cached));
  return ViewOf(env, floor, cached, length);
}

// Runs at environment teardown: frees the state and its references.
void FinalizeFloor(napi_env env, void* data, void* /*hint*/) {
  Floor* floor = static_cast<Floor*>(data);
  for (auto& entry : floor->weak) napi_delete_reference(env, entry.second);
  napi_delete_reference(env, floor->buffer_from);
  napi_delete_reference(env, floor->cached);
  delete floor;
}

napi_value Init(napi_env env, napi_value exports) {
  Floor* floor = new Floor();
  if (napi_set_instance_data(env, floor, FinalizeFloor, nullptr) != napi_ok) {
    delete floor;
    napi_throw_error(env, nullptr, "floor: no instance data");
    return nullptr;
  }
  napi_value global = nullptr;
  napi_value buffer_ctor = nullptr;
  napi_value from = nullptr;
  FLOOR_CHECK(napi_get_global(env, &global));
  FLOOR_CHECK(napi_get_named_property(env, global, "Buffer", &buffer_ctor));
  FLOOR_CHECK(napi_get_named_property(env, buffer_ctor, "from", &from));
  FLOOR_CHECK(napi_create_reference(env, from, 1, &floor->buffer_from));
  napi_value cached = nullptr;
  void* cached_data = nullptr;
  FLOOR_CHECK(napi_create_arraybuffer(env, 4096, &cached_data, &cached));
  FLOOR_CHECK(napi_create_reference(env, cached, 1, &floor->cached));

  static const struct {
    const char* name;
    napi_callback callback;
  } kFunctions[] = {{"empty", Empty},   {"basic", Basic},
                    {"lookup", Lookup}, {"lookupHex", LookupHex},
                    {"fresh", Fresh},   {"cached", Cached}};
  for (const auto& f : kFunctions) {
    napi_value fn = nullptr;
    FLOOR_CHECK(
        napi_create_function(env, nullptr, 0, f.callback, nullptr, &fn));
    FLOOR_CHECK(napi_set_named_property(env, exports, f.name, fn));
  }
  return exports;
}

}  // namespace

NAPI_MODULE(NODE_GYP_MODULE_NAME, Init)

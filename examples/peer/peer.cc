// An add-on that shares bytewell's view of memory. It is built against
// bytewell's public header alone and reaches bytewell only through the
// MemoryBridge that bytewell's `instance` External points to. Plain
// Node-API, so the peer needs nothing of node-addon-api.
#include <bytewell/memory_bridge.h>
#include <node_api.h>

#include <cstdint>
#include <exception>

namespace {

// Thrown once a JavaScript exception is pending; the callback returns nullptr.
struct Thrown {};

void Check(napi_env env, napi_status status) {
  if (status == napi_ok) return;
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  if (!pending) napi_throw_error(env, nullptr, "peer: Node-API call failed");
  throw Thrown{};
}

[[noreturn]] void ThrowType(napi_env env, const char* message) {
  napi_throw_type_error(env, nullptr, message);
  throw Thrown{};
}

// Runs a callback body. Failures inside the bridge arrive as C++ exceptions
// (std::exception is a base of bytewell's error class) and become Errors.
template <typename Body>
napi_value Guard(napi_env env, napi_callback_info info, Body body) {
  try {
    size_t argc = 4;
    napi_value argv[4] = {nullptr, nullptr, nullptr, nullptr};
    Check(env, napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr));
    napi_value undefined;
    Check(env, napi_get_undefined(env, &undefined));
    for (size_t i = argc; i < 4; ++i) argv[i] = undefined;
    return body(argv);
  } catch (const Thrown&) {
    return nullptr;
  } catch (const std::exception& error) {
    napi_throw_error(env, nullptr, error.what());
    return nullptr;
  }
}

bytewell::MemoryBridge* Bridge(napi_env env, napi_value instance) {
  napi_valuetype type;
  Check(env, napi_typeof(env, instance, &type));
  if (type != napi_external) ThrowType(env, "peer: expected bytewell.instance");
  void* data = nullptr;
  Check(env, napi_get_value_external(env, instance, &data));
  if (data == nullptr) {
    napi_throw_error(env, nullptr,
                     "peer: bytewell did not load in this environment");
    throw Thrown{};
  }
  return static_cast<bytewell::MemoryBridge*>(data);
}

// The bridge requires a typed array; checking is the caller's duty.
void RequireBuffer(napi_env env, napi_value value, size_t* length) {
  bool is_buffer = false;
  Check(env, napi_is_buffer(env, value, &is_buffer));
  if (!is_buffer) ThrowType(env, "peer: expected a Buffer");
  void* data;
  Check(env, napi_get_buffer_info(env, value, &data, length));
}

uint64_t Index(napi_env env, napi_value value) {
  int64_t number = 0;
  Check(env, napi_get_value_int64(env, value, &number));
  if (number < 0) ThrowType(env, "peer: expected a non-negative integer");
  return static_cast<uint64_t>(number);
}

// addressOf(instance, buffer): the address bytewell reports for it.
napi_value AddressOf(napi_env env, napi_callback_info info) {
  return Guard(env, info, [env](napi_value* argv) {
    bytewell::MemoryBridge* bridge = Bridge(env, argv[0]);
    size_t length;
    RequireBuffer(env, argv[1], &length);
    char* address = bridge->AddressOfBuffer(argv[1]);
    napi_value result;
    Check(env,
          napi_create_double(
              env, static_cast<double>(reinterpret_cast<uintptr_t>(address)),
              &result));
    return result;
  });
}

// viewAt(instance, buffer, offset, length): a Buffer over those bytes of
// `buffer`, made by bytewell. Stays inside `buffer`.
napi_value ViewAt(napi_env env, napi_callback_info info) {
  return Guard(env, info, [env](napi_value* argv) {
    bytewell::MemoryBridge* bridge = Bridge(env, argv[0]);
    size_t size;
    RequireBuffer(env, argv[1], &size);
    uint64_t offset = Index(env, argv[2]);
    uint64_t length = Index(env, argv[3]);
    if (offset > size || length > size - offset) {
      napi_throw_range_error(env, nullptr, "peer: view is outside the Buffer");
      throw Thrown{};
    }
    char* address = bridge->AddressOfBuffer(argv[1]);
    return bridge->BufferForAddress(address + offset, length);
  });
}

// pointerTo(instance, arrayBuffer): records the ArrayBuffer with bytewell and
// returns a pointer slot (a Buffer holding its address), as native code
// handing memory to JavaScript would.
napi_value PointerTo(napi_env env, napi_callback_info info) {
  return Guard(env, info, [env](napi_value* argv) {
    bytewell::MemoryBridge* bridge = Bridge(env, argv[0]);
    bool is_array_buffer = false;
    Check(env, napi_is_arraybuffer(env, argv[1], &is_array_buffer));
    if (!is_array_buffer) ThrowType(env, "peer: expected an ArrayBuffer");
    bridge->TrackArrayBuffer(argv[1]);
    void* data = nullptr;
    size_t length = 0;
    Check(env, napi_get_arraybuffer_info(env, argv[1], &data, &length));
    napi_value slot;
    Check(env,
          napi_create_buffer_copy(env, sizeof data, &data, nullptr, &slot));
    return slot;
  });
}

}  // namespace

NAPI_MODULE_INIT() {
  const napi_property_descriptor functions[] = {
      {"addressOf", nullptr, AddressOf, nullptr, nullptr, nullptr,
       napi_enumerable, nullptr},
      {"viewAt", nullptr, ViewAt, nullptr, nullptr, nullptr, napi_enumerable,
       nullptr},
      {"pointerTo", nullptr, PointerTo, nullptr, nullptr, nullptr,
       napi_enumerable, nullptr},
  };
  if (napi_define_properties(env, exports,
                             sizeof functions / sizeof functions[0],
                             functions) != napi_ok) {
    return nullptr;
  }
  return exports;
}

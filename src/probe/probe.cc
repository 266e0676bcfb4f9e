// The checked mode's memory probe: whether a range of addresses is mapped
// readable or writable, a terminator scan that stops at the first
// unreadable byte, and the add-on's own view of a Buffer argument. A module
// of its own, loaded only by lib/checked/.
#include <napi.h>

#include <cmath>
#include <cstdint>

#include "freed_memory.h"
#include "memory_probe.h"

namespace bytewell::probe {

namespace {

// Per environment, in its instance data. Freed with it at teardown.
struct ModuleData {
  ProbeState probe;
  // Where view() puts its answer: a Float64Array of 4 that the caller
  // handed to viewSlots(), held strongly, and its first element.
  Napi::Reference<Napi::Float64Array> slots;
  double* slot_data = nullptr;
  // SharedArrayBuffer.prototype's byteLength getter, taken at load: the
  // length of a shared buffer has no Node-API query of its own.
  Napi::FunctionReference shared_byte_length;
  // A pointer slot of this environment's own, outside any JavaScript
  // memory: the checked readPointer follows from it the value it read once.
  uint64_t pointer_slot = 0;
};

ModuleData& DataOf(const Napi::Env& env) {
  return *env.GetInstanceData<ModuleData>();
}

ProbeState& StateOf(const Napi::Env& env) { return DataOf(env).probe; }

// An address is a Number (exact below 2^53) or a BigInt (the whole 64 bits).
// `*valid` is false for one no 64-bit address can be: negative, fractional,
// or 2^64 and above.
uint64_t AddressOf(const Napi::Value& value, bool* valid) {
  *valid = true;
  if (value.IsBigInt()) {
    bool lossless = false;
    uint64_t address = value.As<Napi::BigInt>().Uint64Value(&lossless);
    *valid = lossless;
    return address;
  }
  if (!value.IsNumber()) {
    throw Napi::TypeError::New(value.Env(),
                               "probe: address must be a Number or a BigInt");
  }
  const double number = value.As<Napi::Number>().DoubleValue();
  if (!(number >= 0) || number >= 18446744073709551616.0 ||
      std::floor(number) != number) {
    *valid = false;
    return 0;
  }
  return static_cast<uint64_t>(number);
}

size_t ElementSize(napi_typedarray_type type) {
  switch (type) {
    case napi_int8_array:
    case napi_uint8_array:
    case napi_uint8_clamped_array:
      return 1;
    case napi_int16_array:
    case napi_uint16_array:
#if defined(NODE_API_HAS_FLOAT16_ARRAY)
    case napi_float16_array:
#endif
      return 2;
    case napi_int32_array:
    case napi_uint32_array:
    case napi_float32_array:
      return 4;
    default:
      return 8;
  }
}

uint64_t CountOf(const Napi::Value& value) {
  if (!value.IsNumber()) {
    throw Napi::TypeError::New(value.Env(), "probe: count must be a Number");
  }
  const double number = value.As<Napi::Number>().DoubleValue();
  if (!(number >= 0)) return 0;
  if (number >= 18446744073709551616.0) return ~uint64_t{0};
  return static_cast<uint64_t>(number);
}

Napi::Value Accessible(const Napi::CallbackInfo& info, Access access) {
  bool valid = false;
  const uint64_t address = AddressOf(info[0], &valid);
  const uint64_t length = CountOf(info[1]);
  if (!valid) return Napi::Number::New(info.Env(), 0);
  const uint64_t bytes =
      AccessibleBytes(StateOf(info.Env()), address, length, access);
  return Napi::Number::New(info.Env(), static_cast<double>(bytes));
}

// readable(address, length): how many bytes from address, at most length,
// are mapped readable.
Napi::Value Readable(const Napi::CallbackInfo& info) {
  return Accessible(info, Access::kRead);
}

// writable(address, length): the same for writing.
Napi::Value Writable(const Napi::CallbackInfo& info) {
  return Accessible(info, Access::kWrite);
}

// scan(address, unit, limit): the offset of the first all-zero unit (or the
// first multiple of unit at or above limit), or -1 - k when the byte at
// offset k is unreadable before either is reached.
Napi::Value Scan(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  bool valid = false;
  const uint64_t address = AddressOf(info[0], &valid);
  const uint64_t unit = CountOf(info[1]);
  const uint64_t limit = CountOf(info[2]);
  if (unit > 0xffffffffu) {
    throw Napi::RangeError::New(env, "probe: unit must fit in 32 bits");
  }
  if (!valid) return Napi::Number::New(env, unit == 0 ? 0 : -1);
  const ScanResult result =
      ScanForZeros(StateOf(env), address, static_cast<uint32_t>(unit), limit);
  if (result.unreadable) {
    return Napi::Number::New(env,
                             -1 - static_cast<double>(result.unreadable_at));
  }
  return Napi::Number::New(env, static_cast<double>(result.length));
}

double AddressNumber(const void* address) {
  return static_cast<double>(reinterpret_cast<uintptr_t>(address));
}

// viewSlots(float64Array): where view() writes from now on.
Napi::Value ViewSlots(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsTypedArray() ||
      info[0].As<Napi::TypedArray>().TypedArrayType() != napi_float64_array ||
      info[0].As<Napi::TypedArray>().ElementLength() < 4) {
    throw Napi::TypeError::New(env,
                               "probe: viewSlots takes a Float64Array of 4");
  }
  ModuleData& data = DataOf(env);
  Napi::Float64Array slots = info[0].As<Napi::Float64Array>();
  data.slots = Napi::Persistent(slots);
  data.slot_data = slots.Data();
  return env.Undefined();
}

// view(value): the view of memory the add-on's functions see in `value`,
// read through Node-API as they read it, never through a property. For a
// typed array or a DataView, writes [first byte, byte length, first byte of
// its ArrayBuffer, that ArrayBuffer's byte length (-1 when detached)] to
// the slots and returns the ArrayBuffer (or SharedArrayBuffer); for any
// other value returns undefined and writes nothing.
Napi::Value View(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  ModuleData& module = DataOf(info.Env());
  if (module.slot_data == nullptr) {
    throw Napi::Error::New(info.Env(), "probe: viewSlots was not called");
  }
  napi_value value = info[0];
  void* data = nullptr;
  napi_value array_buffer = nullptr;
  size_t byte_offset = 0;
  size_t byte_length = 0;
  napi_typedarray_type type = napi_uint8_array;
  size_t length = 0;
  if (napi_get_typedarray_info(env, value, &type, &length, &data, &array_buffer,
                               &byte_offset) == napi_ok) {
    byte_length = length * ElementSize(type);
  } else {
    bool is_dataview = false;
    if (napi_is_dataview(env, value, &is_dataview) != napi_ok || !is_dataview) {
      return info.Env().Undefined();
    }
    NAPI_THROW_IF_FAILED(env,
                         napi_get_dataview_info(env, value, &byte_length, &data,
                                                &array_buffer, &byte_offset),
                         Napi::Value());
  }
  double buffer_length = -1;
  void* buffer_data = nullptr;
  size_t plain_length = 0;
  if (napi_get_arraybuffer_info(env, array_buffer, &buffer_data,
                                &plain_length) == napi_ok) {
    bool detached = false;
    NAPI_THROW_IF_FAILED(
        env, napi_is_detached_arraybuffer(env, array_buffer, &detached),
        Napi::Value());
    if (!detached) buffer_length = static_cast<double>(plain_length);
  } else {
    // A SharedArrayBuffer: never detached, its base is the view's first
    // byte less the view's offset.
    buffer_data = static_cast<char*>(data) - byte_offset;
    Napi::Value shared_length =
        module.shared_byte_length.Call(Napi::Value(env, array_buffer), {});
    buffer_length = shared_length.As<Napi::Number>().DoubleValue();
  }
  double* slots = module.slot_data;
  slots[0] = AddressNumber(data);
  slots[1] = static_cast<double>(byte_length);
  slots[2] = AddressNumber(buffer_data);
  slots[3] = buffer_length;
  return Napi::Value(env, array_buffer);
}

void EndHoldOf(napi_env /*env*/, void* data, void* /*hint*/) {
  auto* hold = static_cast<MemoryHold*>(data);
  EndHold(hold);
  delete hold;
}

MemoryHold* HoldOf(const Napi::Value& value) {
  if (!value.IsExternal()) {
    throw Napi::TypeError::New(value.Env(), "probe: expected a memory hold");
  }
  return value.As<Napi::External<MemoryHold>>().Data();
}

uint64_t NumberOf(const Napi::Value& value) {
  bool valid = false;
  const uint64_t number = AddressOf(value, &valid);
  return valid ? number : 0;
}

// holdMemory(arrayBuffer, address): a pointer to `address` into the memory
// of `arrayBuffer`, held (for every thread to see) until the ArrayBuffer
// is collected or releaseMemory() is called; returns the hold.
Napi::Value HoldMemoryOf(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  void* data = nullptr;
  size_t length = 0;
  NAPI_THROW_IF_FAILED(env,
                       napi_get_arraybuffer_info(env, info[0], &data, &length),
                       Napi::Value());
  MemoryHold* hold =
      HoldMemory(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)),
                 length, NumberOf(info[1]));
  if (napi_add_finalizer(env, info[0], hold, EndHoldOf, nullptr, nullptr) !=
      napi_ok) {
    EndHold(hold);
    delete hold;
    throw Napi::Error::New(info.Env(), "probe: could not hold the memory");
  }
  return Napi::External<MemoryHold>::New(info.Env(), hold);
}

// pointInto(hold, address): another pointer into the held memory.
Napi::Value PointIntoHeld(const Napi::CallbackInfo& info) {
  PointInto(HoldOf(info[0]), NumberOf(info[1]));
  return info.Env().Undefined();
}

// releaseMemory(hold): the ArrayBuffer's bytes went elsewhere.
Napi::Value ReleaseMemory(const Napi::CallbackInfo& info) {
  EndHold(HoldOf(info[0]));
  return info.Env().Undefined();
}

Napi::Value ForgetPointerAt(const Napi::CallbackInfo& info) {
  ForgetPointer(NumberOf(info[0]));
  return info.Env().Undefined();
}

Napi::Value PointsIntoFreedAt(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), PointsIntoFreed(NumberOf(info[0])));
}

Napi::Value TouchesFreedAt(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(),
                            TouchesFreed(NumberOf(info[0]), CountOf(info[1])));
}

Napi::Value MemoryAliveAt(const Napi::CallbackInfo& info) {
  MemoryAlive(NumberOf(info[0]), CountOf(info[1]));
  return info.Env().Undefined();
}

// methods(): what answers each question in this environment now.
Napi::Value Methods(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const ProbeState& state = StateOf(env);
  Napi::Object methods = Napi::Object::New(env);
  methods.Set("read", MethodFor(state, Access::kRead));
  methods.Set("write", MethodFor(state, Access::kWrite));
  methods.Set("scan", ScanMethod(state));
  return methods;
}

Napi::FunctionReference SharedByteLength(Napi::Env env) {
  Napi::Object global = env.Global();
  Napi::Object prototype = global.Get("SharedArrayBuffer")
                               .As<Napi::Object>()
                               .Get("prototype")
                               .As<Napi::Object>();
  Napi::Object descriptor =
      global.Get("Object")
          .As<Napi::Object>()
          .Get("getOwnPropertyDescriptor")
          .As<Napi::Function>()
          .Call({prototype, Napi::String::New(env, "byteLength")})
          .As<Napi::Object>();
  return Napi::Persistent(descriptor.Get("get").As<Napi::Function>());
}

Napi::Object Register(Napi::Env env, Napi::Object exports) {
  // Freed by node-addon-api's default instance-data finalizer at teardown.
  auto* data = new ModuleData();
  env.SetInstanceData<ModuleData>(data);
  data->shared_byte_length = SharedByteLength(env);
  exports.Set(
      "pointerSlot",
      Napi::Number::New(env, static_cast<double>(reinterpret_cast<uintptr_t>(
                                 &data->pointer_slot))));
  exports.Set("pageSize",
              Napi::Number::New(env, static_cast<double>(PageSize())));
  exports.Set("readable", Napi::Function::New<Readable>(env));
  exports.Set("writable", Napi::Function::New<Writable>(env));
  exports.Set("scan", Napi::Function::New<Scan>(env));
  exports.Set("methods", Napi::Function::New<Methods>(env));
  exports.Set("viewSlots", Napi::Function::New<ViewSlots>(env));
  exports.Set("view", Napi::Function::New<View>(env));
  exports.Set("holdMemory", Napi::Function::New<HoldMemoryOf>(env));
  exports.Set("pointInto", Napi::Function::New<PointIntoHeld>(env));
  exports.Set("releaseMemory", Napi::Function::New<ReleaseMemory>(env));
  exports.Set("forgetPointer", Napi::Function::New<ForgetPointerAt>(env));
  exports.Set("pointsIntoFreed", Napi::Function::New<PointsIntoFreedAt>(env));
  exports.Set("touchesFreed", Napi::Function::New<TouchesFreedAt>(env));
  exports.Set("memoryAlive", Napi::Function::New<MemoryAliveAt>(env));
  return exports;
}

}  // namespace

}  // namespace bytewell::probe

extern "C" {

NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1(void) {
  return 8;
}

NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env,
                                                      napi_value exports) {
  try {
    return bytewell::probe::Register(Napi::Env(env),
                                     Napi::Object(env, exports));
  } catch (const Napi::Error& error) {
    try {
      error.ThrowAsJavaScriptException();
    } catch (...) {
    }
    return nullptr;
  }
}

}  // extern "C"

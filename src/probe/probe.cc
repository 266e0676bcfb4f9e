// The checked mode's memory probe: whether a range of addresses is mapped
// readable or writable, and a terminator scan that stops at the first
// unreadable byte. A module of its own, loaded only by lib/checked/.
#include <napi.h>

#include <cmath>

#include "memory_probe.h"

namespace bytewell::probe {

namespace {

ProbeState& StateOf(const Napi::Env& env) {
  return *env.GetInstanceData<ProbeState>();
}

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

Napi::Object Register(Napi::Env env, Napi::Object exports) {
  // Freed by node-addon-api's default instance-data finalizer at teardown.
  env.SetInstanceData<ProbeState>(new ProbeState());
  exports.Set("pageSize",
              Napi::Number::New(env, static_cast<double>(PageSize())));
  exports.Set("readable", Napi::Function::New<Readable>(env));
  exports.Set("writable", Napi::Function::New<Writable>(env));
  exports.Set("scan", Napi::Function::New<Scan>(env));
  exports.Set("methods", Napi::Function::New<Methods>(env));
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

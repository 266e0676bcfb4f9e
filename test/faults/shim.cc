// Test-only Node-API fault shim, linked into the fault-injection build of
// the add-on (cmake -DBYTEWELL_FAULT_INJECTION=ON, build-faults/): the
// linker's --wrap sends the add-on's calls of the functions below to
// __wrap_<name> here, which either fails the call or passes it on to the
// host (__real_<name>). Never part of a shipped build.
//
// Which calls fail is set per thread (so per environment), by rules:
//   function:nth:status
//   - function: one of the wrapped names, e.g. napi_create_reference;
//   - nth: fail only the nth call counted from when the rule was set (1 is
//     the next call), or * to fail every call from then on;
//   - status: the napi_status to answer, by number (22) or by name
//     (napi_no_external_buffers_allowed); napi_generic_failure if left out.
// Two ways to set them:
//   - the environment variable BYTEWELL_FAULTS, a comma-separated list of
//     rules, read once by each thread at its first wrapped call; it covers
//     registration, e.g. BYTEWELL_FAULTS=napi_set_instance_data:1, or
//     a host that refuses external buffers everywhere:
//     BYTEWELL_FAULTS=napi_create_external_buffer:*:napi_no_external_buffers_allowed
//   - from JavaScript, through test/fixtures/faults (which finds the C
//     functions at the end of this file in the loaded build with dlsym):
//     set(binary, function, nth, status), clear(binary), calls(binary, name).
//
// A failed call does what a failing host function does: it records the
// status as the environment's last error, so napi_get_last_error_info (and
// node-addon-api's Napi::Error::New) gives the host's own message for that
// status, and it leaves its out-parameters untouched.
#include <node_api.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

struct Rule {
  int64_t nth = 0;  // 0: every call
  napi_status status = napi_generic_failure;
  int64_t calls = 0;
};

struct StatusName {
  const char* name;
  napi_status status;
};

constexpr StatusName kStatusNames[] = {
    {"napi_invalid_arg", napi_invalid_arg},
    {"napi_object_expected", napi_object_expected},
    {"napi_string_expected", napi_string_expected},
    {"napi_number_expected", napi_number_expected},
    {"napi_boolean_expected", napi_boolean_expected},
    {"napi_generic_failure", napi_generic_failure},
    {"napi_pending_exception", napi_pending_exception},
    {"napi_no_external_buffers_allowed", napi_no_external_buffers_allowed},
    {"napi_cannot_run_js", napi_cannot_run_js},
};

// Calls seen per wrapped function since its rule was set (or since the
// thread began), and the rules; one table per JavaScript thread.
struct Table {
  std::unordered_map<std::string, Rule> rules;
  std::unordered_map<std::string, int64_t> calls;
};

bool ParseStatus(const std::string& text, napi_status* status) {
  if (text.empty()) return true;
  for (const StatusName& entry : kStatusNames) {
    if (text == entry.name) {
      *status = entry.status;
      return true;
    }
  }
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0') return false;
  *status = static_cast<napi_status>(value);
  return true;
}

void ParseRules(Table* table, const char* text) {
  std::string all(text);
  size_t start = 0;
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    if (comma == std::string::npos) comma = all.size();
    std::string rule = all.substr(start, comma - start);
    start = comma + 1;
    if (rule.empty()) continue;
    size_t first = rule.find(':');
    std::string name = rule.substr(0, first);
    std::string nth = first == std::string::npos ? "*" : rule.substr(first + 1);
    std::string status;
    size_t second = nth.find(':');
    if (second != std::string::npos) {
      status = nth.substr(second + 1);
      nth = nth.substr(0, second);
    }
    Rule parsed;
    parsed.nth = nth == "*" ? 0 : std::strtoll(nth.c_str(), nullptr, 10);
    if (!ParseStatus(status, &parsed.status)) continue;
    table->rules[name] = parsed;
  }
}

Table& ThisThread() {
  thread_local Table table;
  thread_local bool loaded = false;
  if (!loaded) {
    loaded = true;
    if (const char* text = std::getenv("BYTEWELL_FAULTS")) {
      ParseRules(&table, text);
    }
  }
  return table;
}

}  // namespace

namespace {

// napi_ok to pass the call on, or the status to answer it with.
napi_status Inject(napi_env env, const char* name) {
  Table& table = ThisThread();
  ++table.calls[name];
  auto found = table.rules.find(name);
  if (found == table.rules.end()) return napi_ok;
  Rule& rule = found->second;
  ++rule.calls;
  if (rule.nth != 0 && rule.calls != rule.nth) return napi_ok;
  // The host keeps the last error in the environment and fills in its
  // message when asked; its status is set here as a failing call would.
  const napi_extended_error_info* info = nullptr;
  if (env != nullptr && napi_get_last_error_info(env, &info) == napi_ok &&
      info != nullptr) {
    auto* last = const_cast<napi_extended_error_info*>(info);
    last->error_code = rule.status;
    last->engine_error_code = 0;
    last->engine_reserved = nullptr;
  }
  return rule.status;
}

}  // namespace

extern "C" {

napi_status __real_napi_set_instance_data(napi_env, void*, napi_finalize,
                                          void*);
napi_status __real_napi_get_instance_data(napi_env, void**);
napi_status __real_napi_create_reference(napi_env, napi_value, uint32_t,
                                         napi_ref*);
napi_status __real_napi_delete_reference(napi_env, napi_ref);
napi_status __real_napi_get_reference_value(napi_env, napi_ref, napi_value*);
napi_status __real_napi_add_finalizer(napi_env, napi_value, void*,
                                      napi_finalize, void*, napi_ref*);
napi_status __real_napi_create_external_buffer(napi_env, size_t, void*,
                                               napi_finalize, void*,
                                               napi_value*);
napi_status __real_napi_create_external(napi_env, void*, napi_finalize, void*,
                                        napi_value*);
napi_status __real_napi_get_typedarray_info(napi_env, napi_value,
                                            napi_typedarray_type*, size_t*,
                                            void**, napi_value*, size_t*);
napi_status __real_napi_call_function(napi_env, napi_value, napi_value, size_t,
                                      const napi_value*, napi_value*);

napi_status __wrap_napi_set_instance_data(napi_env env, void* data,
                                          napi_finalize finalize_cb,
                                          void* finalize_hint) {
  if (napi_status s = Inject(env, "napi_set_instance_data")) return s;
  return __real_napi_set_instance_data(env, data, finalize_cb, finalize_hint);
}

napi_status __wrap_napi_get_instance_data(napi_env env, void** data) {
  if (napi_status s = Inject(env, "napi_get_instance_data")) return s;
  return __real_napi_get_instance_data(env, data);
}

napi_status __wrap_napi_create_reference(napi_env env, napi_value value,
                                         uint32_t initial_refcount,
                                         napi_ref* result) {
  if (napi_status s = Inject(env, "napi_create_reference")) return s;
  return __real_napi_create_reference(env, value, initial_refcount, result);
}

napi_status __wrap_napi_delete_reference(napi_env env, napi_ref ref) {
  if (napi_status s = Inject(env, "napi_delete_reference")) return s;
  return __real_napi_delete_reference(env, ref);
}

napi_status __wrap_napi_get_reference_value(napi_env env, napi_ref ref,
                                            napi_value* result) {
  if (napi_status s = Inject(env, "napi_get_reference_value")) return s;
  return __real_napi_get_reference_value(env, ref, result);
}

napi_status __wrap_napi_add_finalizer(napi_env env, napi_value js_object,
                                      void* finalize_data,
                                      napi_finalize finalize_cb,
                                      void* finalize_hint, napi_ref* result) {
  if (napi_status s = Inject(env, "napi_add_finalizer")) return s;
  return __real_napi_add_finalizer(env, js_object, finalize_data, finalize_cb,
                                   finalize_hint, result);
}

napi_status __wrap_napi_create_external_buffer(napi_env env, size_t length,
                                               void* data,
                                               napi_finalize finalize_cb,
                                               void* finalize_hint,
                                               napi_value* result) {
  if (napi_status s = Inject(env, "napi_create_external_buffer")) return s;
  return __real_napi_create_external_buffer(env, length, data, finalize_cb,
                                            finalize_hint, result);
}

napi_status __wrap_napi_create_external(napi_env env, void* data,
                                        napi_finalize finalize_cb,
                                        void* finalize_hint,
                                        napi_value* result) {
  if (napi_status s = Inject(env, "napi_create_external")) return s;
  return __real_napi_create_external(env, data, finalize_cb, finalize_hint,
                                     result);
}

napi_status __wrap_napi_get_typedarray_info(napi_env env, napi_value typedarray,
                                            napi_typedarray_type* type,
                                            size_t* length, void** data,
                                            napi_value* arraybuffer,
                                            size_t* byte_offset) {
  if (napi_status s = Inject(env, "napi_get_typedarray_info")) return s;
  return __real_napi_get_typedarray_info(env, typedarray, type, length, data,
                                         arraybuffer, byte_offset);
}

napi_status __wrap_napi_call_function(napi_env env, napi_value recv,
                                      napi_value func, size_t argc,
                                      const napi_value* argv,
                                      napi_value* result) {
  if (napi_status s = Inject(env, "napi_call_function")) return s;
  return __real_napi_call_function(env, recv, func, argc, argv, result);
}

// The control surface, found with dlsym by test/fixtures/faults.

// Sets the rule for `function` on this thread (nth 0: every call); calls
// of it are counted from now. Returns 0, or -1 for an unknown status text.
__attribute__((visibility("default"))) int bytewell_fault_set(
    const char* function, int64_t nth, const char* status) {
  Rule rule;
  rule.nth = nth;
  if (!ParseStatus(status == nullptr ? "" : status, &rule.status)) return -1;
  ThisThread().rules[function] = rule;
  return 0;
}

// Drops this thread's rules (those from BYTEWELL_FAULTS too) and counts.
__attribute__((visibility("default"))) void bytewell_fault_clear() {
  Table& table = ThisThread();
  table.rules.clear();
  table.calls.clear();
}

// Calls of `function` seen on this thread since the last clear.
__attribute__((visibility("default"))) int64_t bytewell_fault_calls(
    const char* function) {
  Table& table = ThisThread();
  auto found = table.calls.find(function);
  return found == table.calls.end() ? 0 : found->second;
}

}  // extern "C"

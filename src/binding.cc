// Entry points, registration and the export table.
#include <napi.h>

#include <memory>

#include "address_argument.h"
#include "cstrings.h"
#include "errors.h"
#include "fatal.h"
#include "int64.h"
#include "memory_bridge.h"
#include "object_slots.h"
#include "pointer_slots.h"
#include "type_tables.h"

namespace bytewell {

namespace {

// node-addon-api's boundary, over a raw callback so the hot path pays for no
// wrapper objects. The environment's state is looked up here, once per call.
// Built with NODE_API_SWALLOW_UNTHROWABLE_EXCEPTIONS: when a worker is
// terminated inside a call, the error can no longer be thrown and is dropped
// instead of aborting the process.
template <napi_value (*Fn)(napi_env, ModuleState*, napi_callback_info)>
napi_value Boundary(napi_env env, napi_callback_info info) {
  try {
    return Fn(env, StateOf(env), info);
  } catch (const Napi::Error& error) {
    try {
      error.ThrowAsJavaScriptException();
    } catch (...) {
      // Throwing failed as well; nothing more can reach JavaScript.
    }
    return nullptr;
  }
}

// Runs at environment teardown, after the finalizers of the environment's
// objects: frees the state, which releases buffer_from (if the Buffer.from
// finalizer has not) and the registry's weak references.
void FinalizeInstanceData(napi_env /*env*/, void* data, void* /*hint*/) {
  delete static_cast<ModuleState*>(data);
}

// Runs when the host finalizes Buffer.from, which buffer_from holds strongly,
// so only at teardown: releases the reference, leaving the state alive.
void FinalizeBufferFrom(napi_env env, void* data, void* /*hint*/) {
  ModuleState* state = static_cast<ModuleState*>(data);
  if (state->buffer_from == nullptr) return;
  if (napi_delete_reference(env, state->buffer_from) != napi_ok) {
    // Kept for the instance-data finalizer to delete.
    try {
      Napi::Error::New(env).ThrowAsJavaScriptException();
    } catch (...) {
    }
    return;
  }
  state->buffer_from = nullptr;
}

// The null Buffer is the first external buffer that an environment makes.
// Hosts that forbid external buffers refuse even this one; bytewell cannot
// view raw memory without them, so registration fails with the cause named
// rather than with the host's bare message.
napi_value MakeNullBuffer(napi_env env) {
  napi_value buffer = nullptr;
  napi_status status =
      napi_create_external_buffer(env, 0, nullptr, nullptr, nullptr, &buffer);
  if (status == napi_no_external_buffers_allowed) {
    throw Napi::Error::New(
        env,
        "bytewell: this host does not allow external buffers "
        "(napi_no_external_buffers_allowed); bytewell needs them to view raw "
        "memory");
  }
  Check(env, status);
  return buffer;
}

// Whether the host may run finalizers off the JavaScript thread or inside
// garbage collection, where they may call no Node-API: Deno does both, and
// is known by its global. Node and Bun run them on the JavaScript thread,
// outside collection.
bool HostRunsFinalizersAnywhere(napi_env env, napi_value global) {
  bool has_deno = false;
  Check(env, napi_has_named_property(env, global, "Deno", &has_deno));
  if (!has_deno) return false;
  napi_value deno = nullptr;
  Check(env, napi_get_named_property(env, global, "Deno", &deno));
  napi_valuetype type = napi_undefined;
  Check(env, napi_typeof(env, deno, &type));
  return type == napi_object;
}

void Export(napi_env env, napi_value exports, const char* name,
            napi_callback callback) {
  napi_value fn = nullptr;
  // No name: the functions are plain properties of the module object.
  Check(env, napi_create_function(env, nullptr, 0, callback, nullptr, &fn));
  Check(env, napi_set_named_property(env, exports, name, fn));
}

napi_value Register(napi_env env, napi_value exports) {
  // Owned here until the environment accepts it as instance data; released
  // if registration fails before that.
  auto owned = std::make_unique<ModuleState>(env);

  napi_value global = nullptr;
  Check(env, napi_get_global(env, &global));
  napi_value buffer_ctor = nullptr;
  Check(env, napi_get_named_property(env, global, "Buffer", &buffer_ctor));
  napi_value from = nullptr;
  Check(env, napi_get_named_property(env, buffer_ctor, "from", &from));
  Check(env, napi_create_reference(env, from, 1, &owned->buffer_from));
  BYTEWELL_ASSERT(owned->buffer_from != nullptr);
  if (HostRunsFinalizersAnywhere(env, global)) {
    owned->registry.DeferFinalizers();
  }

  ModuleState* state = owned.get();
  if (napi_set_instance_data(env, state, FinalizeInstanceData, nullptr) ==
      napi_ok) {
    state = owned.release();  // the environment owns it from here on
    Check(env, napi_add_finalizer(env, from, state, FinalizeBufferFrom, nullptr,
                                  nullptr));
  } else {
    // Destroyed now, as the instance-data finalizer would; the functions
    // then work without a registry.
    owned.reset();
    state = nullptr;
  }

  napi_value instance = nullptr;
  // Points at the state without owning it: no finalizer.
  Check(env, napi_create_external(env, state, nullptr, nullptr, &instance));
  Check(env, napi_set_named_property(env, exports, "instance", instance));

  napi_value sizeof_table = MakeSizeofTable(env);
  napi_value alignof_table = MakeAlignofTable(env);
  Check(env, napi_set_named_property(env, exports, "sizeof", sizeof_table));
  Check(env, napi_set_named_property(env, exports, "alignof", alignof_table));

  napi_value null_buffer = MakeNullBuffer(env);
  Check(env, napi_set_named_property(env, exports, "NULL", null_buffer));
  Check(env, napi_set_named_property(env, exports, "nullptr", null_buffer));

  Export(env, exports, "address", Boundary<Address>);
  Export(env, exports, "hexAddress", Boundary<HexAddress>);
  Export(env, exports, "isNull", Boundary<IsNull>);
  Export(env, exports, "readObject", Boundary<ReadObject>);
  Export(env, exports, "_writeObject", Boundary<WriteObject>);
  Export(env, exports, "readPointer", Boundary<ReadPointer>);
  Export(env, exports, "_writePointer", Boundary<WritePointer>);
  Export(env, exports, "readInt64", Boundary<ReadInt64>);
  Export(env, exports, "writeInt64", Boundary<WriteInt64>);
  Export(env, exports, "readUInt64", Boundary<ReadUInt64>);
  Export(env, exports, "writeUInt64", Boundary<WriteUInt64>);
  Export(env, exports, "readCString", Boundary<ReadCString>);
  Export(env, exports, "_reinterpret", Boundary<Reinterpret>);
  Export(env, exports, "_reinterpretUntilZeros",
         Boundary<ReinterpretUntilZeros>);
  return exports;
}

}  // namespace

}  // namespace bytewell

extern "C" {

NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1(void) {
  return 8;
}

NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env,
                                                      napi_value exports) {
  try {
    return bytewell::Register(env, exports);
  } catch (const Napi::Error& error) {
    try {
      error.ThrowAsJavaScriptException();
    } catch (...) {
    }
    return nullptr;
  }
}

}  // extern "C"

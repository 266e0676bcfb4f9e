// Raising failures by node-addon-api's convention for a failed Node-API
// call: a pending JavaScript exception is taken over unchanged; otherwise
// the host's last error message becomes an Error (TypeError for the
// "expected" statuses).
#ifndef BYTEWELL_ERRORS_H_
#define BYTEWELL_ERRORS_H_

#include <napi.h>

namespace bytewell {

[[noreturn]] inline void ThrowLastError(napi_env env) {
  throw Napi::Error::New(env);
}

inline void Check(napi_env env, napi_status status) {
  if (status != napi_ok) ThrowLastError(env);
}

}  // namespace bytewell

#endif  // BYTEWELL_ERRORS_H_

// Guards for invariants that no input can break. A failure stops the process
// with the condition, the source file and the line.
#ifndef BYTEWELL_FATAL_H_
#define BYTEWELL_FATAL_H_

#include <node_api.h>

#include <cstdio>

namespace bytewell {

[[noreturn]] inline void AssertionFailed(const char* condition,
                                         const char* file, int line) {
  char location[512];
  std::snprintf(location, sizeof(location), "%s:%d", file, line);
  char message[512];
  std::snprintf(message, sizeof(message), "Assertion failed: %s", condition);
  napi_fatal_error(location, NAPI_AUTO_LENGTH, message, NAPI_AUTO_LENGTH);
}

}  // namespace bytewell

#define BYTEWELL_ASSERT(condition)                                 \
  do {                                                             \
    if (!(condition))                                              \
      ::bytewell::AssertionFailed(#condition, __FILE__, __LINE__); \
  } while (0)

#endif  // BYTEWELL_FATAL_H_

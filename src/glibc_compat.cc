// Linked only into builds with the C++ runtime inside (BYTEWELL_STATIC_RUNTIME,
// Linux). That runtime was compiled against the build machine's glibc and
// refers to a few symbols newer than glibc 2.17; these private definitions
// serve them instead, so the .node asks libc for nothing newer.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {

// glibc 2.32. Zero: the runtime always takes its thread-safe paths.
char __libc_single_threaded = 0;

// glibc 2.25; std::random_device's only use of it. The add-on never makes a
// random_device, but the runtime's object file that defines it comes along.
int getentropy(void* buffer, size_t length) {
  if (length > 256) {
    errno = EIO;
    return -1;
  }
  char* next = static_cast<char*>(buffer);
  while (length > 0) {
    long got = syscall(SYS_getrandom, next, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    next += got;
    length -= static_cast<size_t>(got);
  }
  return 0;
}

// glibc 2.36; the same object file's other source.
uint32_t arc4random(void) {
  uint32_t value = 0;
  if (getentropy(&value, sizeof(value)) != 0) std::abort();
  return value;
}

}  // extern "C"

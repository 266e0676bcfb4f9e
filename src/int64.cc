/*
 * Moves 64-bit integers between raw memory and JavaScript values. Two templates do the work: Read
 * copies eight bytes out and picks a Number or a String, and Write turns a Number or a String into
 * eight bytes and copies them in. A Kind parameter supplies the integer type with its printing,
 * parsing and range tests, and a Names parameter supplies the error texts. The exported functions
 * only choose that pair. Failures leave as C++ exceptions, and no state is kept between calls.
 */
#include "int64.h"

#include <napi.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "address_argument.h"
#include "errors.h"

namespace bytewell {

namespace {

constexpr uint64_t kTwoTo53 = 9007199254740992ULL;

// What differs between the signed and the unsigned pair.
struct Signed {
  using Type = int64_t;
  static int Print(char* text, size_t size, int64_t v) {
    return std::snprintf(text, size, "%lld", static_cast<long long>(v));
  }
  // The addition shifts the accepted range to 0..2^54, and unsigned wrap-around rejects the rest:
  // -2^53 becomes 0 and passes, while -2^53 - 1 becomes 2^64 - 1 and fails.
  static bool FitsNumber(int64_t v) {
    // -2^53 <= v <= 2^53 as one unsigned comparison.
    return static_cast<uint64_t>(v) + kTwoTo53 <= 2 * kTwoTo53;
  }
  // Base 0 lets the prefix choose the radix: "0x10" gives 16, "010" gives 8 and "10" gives 10.
  static int64_t Parse(const char* text, char** end) {
    return std::strtoll(text, end, 0);
  }
  // These are the values strtoll clamps to on overflow. Both are also valid inputs, so the result
  // counts as out of range only together with ERANGE.
  static bool OutOfRange(int64_t v) { return v == LLONG_MAX || v == LLONG_MIN; }
};

struct Unsigned {
  using Type = uint64_t;
  static int Print(char* text, size_t size, uint64_t v) {
    return std::snprintf(text, size, "%llu",
                         static_cast<unsigned long long>(v));
  }
  static bool FitsNumber(uint64_t v) { return v <= kTwoTo53; }
  static uint64_t Parse(const char* text, char** end) {
    return std::strtoull(text, end, 0);
  }
  static bool OutOfRange(uint64_t v) { return v == ULLONG_MAX; }
};

// The operation's messages, each a literal.
struct ReadInt64Names {
  static constexpr const char* kNull =
      "readInt64: Cannot read from nullptr pointer";
};
struct ReadUInt64Names {
  static constexpr const char* kNull =
      "readUInt64: Cannot read from nullptr pointer";
};
struct WriteInt64Names {
  static constexpr const char* kNull =
      "writeInt64: Cannot write to nullptr pointer";
  static constexpr const char* kNotNumberOrString =
      "writeInt64: Number/String 64-bit value required";
  static constexpr const char* kNoDigits =
      "writeInt64: no digits we found in input String";
  static constexpr const char* kOutOfRange =
      "writeInt64: input String numerical value out of range";
  static constexpr const char* kErrnoFormat = "writeInt64: %s";
};
struct WriteUInt64Names {
  static constexpr const char* kNull =
      "writeUInt64: Cannot write to nullptr pointer";
  static constexpr const char* kNotNumberOrString =
      "writeUInt64: Number/String 64-bit value required";
  static constexpr const char* kNoDigits =
      "writeUInt64: no digits we found in input String";
  static constexpr const char* kOutOfRange =
      "writeUInt64: input String numerical value out of range";
  static constexpr const char* kErrnoFormat = "writeUInt64: %s";
};

template <typename Kind, typename Names>
napi_value Read(napi_env env, ModuleState* state, napi_callback_info info) {
  napi_value argv[2];
  size_t argc = 2;
  Check(env, napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr));
  char* address = AddressArgument(env, state, argv, 1);
  if (address == nullptr) throw Napi::TypeError::New(env, Names::kNull);
  // Copied rather than dereferenced, so the address need not be aligned.
  typename Kind::Type value;
  std::memcpy(&value, address, sizeof(value));
  napi_value result = nullptr;
  if (Kind::FitsNumber(value)) {
    Check(env, napi_create_double(env, static_cast<double>(value), &result));
    return result;
  }
  // The longest text is 20 characters, so snprintf never truncates and its return value is the
  // true length.
  char text[128];
  int length = Kind::Print(text, sizeof(text), value);
  Check(env, napi_create_string_utf8(env, text, static_cast<size_t>(length),
                                     &result));
  return result;
}

template <typename Kind, typename Names>
typename Kind::Type ParseString(napi_env env, napi_value value) {
  size_t length = 0;
  Check(env, napi_get_value_string_utf8(env, value, nullptr, 0, &length));
  // Short texts stay on the stack; the conversion reads up to the first
  // zero byte, so an embedded NUL ends the number.
  char small[64];
  std::string large;
  char* text = small;
  // A text of 63 bytes still fits with its terminator; one of 64 needs the heap.
  if (length >= sizeof(small)) {
    large.resize(length + 1);
    text = large.data();
  }
  Check(env, napi_get_value_string_utf8(env, value, text, length + 1, &length));
  char* end = nullptr;
  // The conversion sets errno only on failure and never clears it, so a stale value would look
  // like an error.
  errno = 0;
  typename Kind::Type result = Kind::Parse(text, &end);
  // Saved at once, since later calls may overwrite errno.
  int error = errno;
  // An end still at the start means nothing was converted, as for "" or "abc". Text after the
  // digits is accepted: "12abc" gives 12.
  if (end == text) throw Napi::TypeError::New(env, Names::kNoDigits);
  if (error == ERANGE && Kind::OutOfRange(result)) {
    throw Napi::TypeError::New(env, Names::kOutOfRange);
  }
  if (error != 0 && result == 0) {
    char message[200];
    std::snprintf(message, sizeof(message), Names::kErrnoFormat,
                  std::strerror(error));
    throw Napi::TypeError::New(env, message);
  }
  return result;
}

template <typename Kind, typename Names>
napi_value Write(napi_env env, ModuleState* state, napi_callback_info info) {
  napi_value argv[3];
  size_t argc = 3;
  Check(env, napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr));
  char* address = AddressArgument(env, state, argv, 1);
  // Refused before the value is looked at: a store at 0 would crash.
  if (address == nullptr) throw Napi::TypeError::New(env, Names::kNull);
  typename Kind::Type stored;
  int64_t number = 0;
  // Both pairs take Numbers through the signed conversion and store its bits.
  napi_status status = napi_get_value_int64(env, argv[2], &number);
  if (status == napi_ok) {
    // For the unsigned pair a negative Number wraps: -1 is stored as 2^64 - 1.
    stored = static_cast<typename Kind::Type>(number);
  } else {
    napi_valuetype type = napi_undefined;
    Check(env, napi_typeof(env, argv[2], &type));
    if (type != napi_string) {
      throw Napi::TypeError::New(env, Names::kNotNumberOrString);
    }
    stored = ParseString<Kind, Names>(env, argv[2]);
  }
  // The only store, reached after every check and conversion, so a rejected value leaves the
  // memory unchanged.
  std::memcpy(address, &stored, sizeof(stored));
  return nullptr;
}

}  // namespace

napi_value ReadInt64(napi_env env, ModuleState* state,
                     napi_callback_info info) {
  return Read<Signed, ReadInt64Names>(env, state, info);
}

napi_value WriteInt64(napi_env env, ModuleState* state,
                      napi_callback_info info) {
  return Write<Signed, WriteInt64Names>(env, state, info);
}

napi_value ReadUInt64(napi_env env, ModuleState* state,
                      napi_callback_info info) {
  return Read<Unsigned, ReadUInt64Names>(env, state, info);
}

// The String "-1" stores the same bits as the Number -1, because strtoull negates in unsigned
// arithmetic without reporting ERANGE.
napi_value WriteUInt64(napi_env env, ModuleState* state,
                       napi_callback_info info) {
  return Write<Unsigned, WriteUInt64Names>(env, state, info);
}

}  // namespace bytewell

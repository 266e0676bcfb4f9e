// The terminator search of _reinterpretUntilZeros over bytes that arrive in
// pieces (copies made by the kernel, or mapped regions one after another).
#ifndef BYTEWELL_PROBE_ZERO_UNITS_H_
#define BYTEWELL_PROBE_ZERO_UNITS_H_

#include <cstdint>
#include <cstring>

namespace bytewell::probe {

// Units start at offsets 0, unit, 2 * unit, ... below `limit`; the first one
// whose `unit` bytes are all zero ends the scan. Without one, the result is
// the first multiple of `unit` at or above `limit`, which is also the offset
// of the first byte the scan never needs.
class ZeroUnits {
 public:
  ZeroUnits(uint32_t unit, uint64_t limit)
      : unit_(unit), end_(unit == 0 ? 0 : (limit + unit - 1) / unit * unit) {}

  bool done() const { return found_ || offset_ >= end_; }
  uint64_t result() const { return found_ ? found_at_ : end_; }
  // The offset of the next byte wanted.
  uint64_t offset() const { return offset_; }
  // How many of the next bytes are still wanted.
  uint64_t wanted() const { return done() ? 0 : end_ - offset_; }

  // The next `n` bytes (n <= wanted()), from offset().
  void Feed(const unsigned char* bytes, uint64_t n) {
    if (unit_ == 1) {
      const void* zero = std::memchr(bytes, 0, n);
      if (zero != nullptr) {
        found_ = true;
        found_at_ =
            offset_ + static_cast<uint64_t>(
                          static_cast<const unsigned char*>(zero) - bytes);
      }
      offset_ += n;
      return;
    }
    for (uint64_t i = 0; i < n && !found_; ++i, ++offset_) {
      const uint64_t within = offset_ % unit_;
      if (within == 0) all_zero_ = true;
      if (bytes[i] != 0) all_zero_ = false;
      if (within == unit_ - 1 && all_zero_) {
        found_ = true;
        found_at_ = offset_ - within;
      }
    }
  }

 private:
  uint64_t unit_;
  uint64_t end_;
  uint64_t offset_ = 0;
  bool all_zero_ = true;
  bool found_ = false;
  uint64_t found_at_ = 0;
};

}  // namespace bytewell::probe

#endif  // BYTEWELL_PROBE_ZERO_UNITS_H_

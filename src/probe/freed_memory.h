// Pointers that any thread's checked _writePointer stored into memory a
// JavaScript ArrayBuffer owned, by that memory (its first byte and
// length), and whether the memory has been let go of everywhere it was
// known (collected, transferred away, or its thread ended). This is the one
// process-wide state checked mode keeps: the records of one thread must
// be seen by every other, so it sits behind a lock. It holds numbers only.
#ifndef BYTEWELL_PROBE_FREED_MEMORY_H_
#define BYTEWELL_PROBE_FREED_MEMORY_H_

#include <cstdint>

namespace bytewell::probe {

// One ArrayBuffer object's hold on its memory, until it is collected or
// released (its bytes were transferred away).
struct MemoryHold {
  uint64_t base = 0;
  uint64_t length = 0;
  bool released = false;
};

// A new hold of `length` bytes from `base`, with a pointer to `address`
// in them. Freed memory it overlaps has a live owner again.
MemoryHold* HoldMemory(uint64_t base, uint64_t length, uint64_t address);
// Another pointer to `address` into the memory `hold` holds.
void PointInto(const MemoryHold* hold, uint64_t address);
// The hold ends (once): by collection, or released.
void EndHold(MemoryHold* hold);
// A pointer to `address` is no longer remembered.
void ForgetPointer(uint64_t address);
// Whether the pointer to `address` points into freed memory.
bool PointsIntoFreed(uint64_t address);
// Whether `width` bytes (at least 1) at `address` touch freed memory.
bool TouchesFreed(uint64_t address, uint64_t width);
// Live memory of `length` bytes from `base`: freed records over it end.
void MemoryAlive(uint64_t base, uint64_t length);

}  // namespace bytewell::probe

#endif  // BYTEWELL_PROBE_FREED_MEMORY_H_

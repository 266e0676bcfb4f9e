/*
 * Keeps one table of memories by first byte and length, counting the holds on each, and a second
 * from pointer addresses to those keys. HoldMemory raises a count and EndHold lowers it; the last
 * hold to end marks the record freed but leaves it in place, so that PointsIntoFreed and
 * TouchesFreed can still find it. A freed record goes when live memory is reported over its bytes,
 * or when too many have piled up. The helpers expect their caller to hold the lock.
 */
#include "freed_memory.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace bytewell::probe {

namespace {

using Key = std::pair<uint64_t, uint64_t>;  // base, length

struct Memory {
  int64_t holds = 0;
  bool freed = false;
};

// At most this many freed memories are kept; the oldest go first.
constexpr size_t kMaxFreed = 4096;

struct Records {
  std::mutex lock;
  std::map<Key, Memory> memories;
  std::unordered_map<uint64_t, Key> targets;
  std::deque<Key> freed_order;
  // The greatest length ever held. It never shrinks, so it bounds how far any record reaches past
  // its base.
  uint64_t widest = 0;
};

// Never destroyed: threads may use it while the process exits.
Records& TheRecords() {
  static Records* records = new Records();
  return *records;
}

// A dropped memory's pointers are left to the next sweep: a pointer whose
// memory is gone points into nothing freed.
void Drop(Records& records, const Key& key) { records.memories.erase(key); }

// Pointers into dropped memory go, once there are more of them than the
// memories can account for (amortized over the insertions).
void SweepTargets(Records& records) {
  // With 10 memories the sweep waits until there are 4116 pointers.
  if (records.targets.size() < 2 * records.memories.size() + 4096) return;
  for (auto it = records.targets.begin(); it != records.targets.end();) {
    if (records.memories.count(it->second) == 0) {
      it = records.targets.erase(it);
    } else {
      ++it;
    }
  }
}

// Calls visit(key, memory) for each memory overlapping [start, end) until
// it returns true.
template <typename Visit>
bool Overlapping(Records& records, uint64_t start, uint64_t end, Visit visit) {
  // The walk starts at the last base below `end` and goes down.
  auto it = records.memories.lower_bound(Key{end, 0});
  while (it != records.memories.begin()) {
    --it;
    const Key& key = it->first;
    // No record from here down can reach `start`: with `widest` 100 and `start` 1000, a base of
    // 900 ends at 1000 at the latest.
    if (key.first + records.widest <= start) break;
    if (key.first + key.second > start && key.first < end &&
        visit(key, it->second)) {
      return true;
    }
  }
  return false;
}

void AliveLocked(Records& records, uint64_t base, uint64_t length) {
  // Collected first and dropped after the walk, since erasing a record during it would invalidate
  // the iterator Overlapping stands on.
  std::deque<Key> gone;
  Overlapping(records, base, base + std::max<uint64_t>(length, 1),
              [&](const Key& key, const Memory& memory) {
                if (memory.freed) gone.push_back(key);
                return false;
              });
  for (const Key& key : gone) Drop(records, key);
}

}  // namespace

MemoryHold* HoldMemory(uint64_t base, uint64_t length, uint64_t address) {
  Records& records = TheRecords();
  std::lock_guard<std::mutex> guard(records.lock);
  AliveLocked(records, base, length);
  const Key key{base, length};
  // Holds on the same base and length share one record, so two holds need two EndHold calls before
  // it counts as freed.
  records.memories[key].holds += 1;
  records.widest = std::max(records.widest, length);
  records.targets[address] = key;
  SweepTargets(records);
  return new MemoryHold{base, length, false};
}

void PointInto(const MemoryHold* hold, uint64_t address) {
  Records& records = TheRecords();
  std::lock_guard<std::mutex> guard(records.lock);
  const Key key{hold->base, hold->length};
  // Without a record there is nothing to point into, and an earlier target of `address` stays.
  if (records.memories.count(key) != 0) records.targets[address] = key;
  SweepTargets(records);
}

void EndHold(MemoryHold* hold) {
  if (hold->released) return;
  // Only marked here, not deleted: the MemoryHold stays with the caller, and a second call returns
  // at once.
  hold->released = true;
  Records& records = TheRecords();
  std::lock_guard<std::mutex> guard(records.lock);
  const Key key{hold->base, hold->length};
  auto it = records.memories.find(key);
  if (it == records.memories.end() || it->second.freed) return;
  if (--it->second.holds > 0) return;
  it->second.freed = true;
  records.freed_order.push_back(key);
  while (records.freed_order.size() > kMaxFreed) {
    const Key oldest = records.freed_order.front();
    records.freed_order.pop_front();
    auto found = records.memories.find(oldest);
    // The queue keeps keys whose records AliveLocked dropped, so this one may be missing or held
    // anew; only a record still freed goes.
    if (found != records.memories.end() && found->second.freed) {
      Drop(records, oldest);
    }
  }
}

void ForgetPointer(uint64_t address) {
  Records& records = TheRecords();
  std::lock_guard<std::mutex> guard(records.lock);
  records.targets.erase(address);
}

bool PointsIntoFreed(uint64_t address) {
  Records& records = TheRecords();
  std::lock_guard<std::mutex> guard(records.lock);
  auto target = records.targets.find(address);
  if (target == records.targets.end()) return false;
  auto memory = records.memories.find(target->second);
  // A pointer whose record was dropped but not yet swept gives false.
  return memory != records.memories.end() && memory->second.freed;
}

bool TouchesFreed(uint64_t address, uint64_t width) {
  Records& records = TheRecords();
  std::lock_guard<std::mutex> guard(records.lock);
  if (records.memories.empty()) return false;
  return Overlapping(
      records, address, address + std::max<uint64_t>(width, 1),
      [](const Key& /*key*/, const Memory& memory) { return memory.freed; });
}

void MemoryAlive(uint64_t base, uint64_t length) {
  Records& records = TheRecords();
  std::lock_guard<std::mutex> guard(records.lock);
  if (records.memories.empty()) return;
  AliveLocked(records, base, length);
}

}  // namespace bytewell::probe

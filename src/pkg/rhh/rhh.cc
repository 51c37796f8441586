/*
 * Hashes keys, rounds capacities and enforces the limits on options. CheckOptions reports bad
 * options as an error, whereas pow2 and CheckCapacity abort.
 */
#include "pkg/rhh/rhh.h"

#include <xxhash.h>

#include "pkg/binaryutil/binaryutil.h"
#include "platform/errors/errors.h"

namespace rivezara::pkg::rhh {

int64_t HashKey(std::string_view key) { return HashFromXXH64(XXH64(key.data(), key.size(), 0)); }

int64_t HashUint64(uint64_t key) {
  char b[8];
  binaryutil::PutBigEndian64(b, key);
  return HashKey(std::string_view(b, sizeof b));
}

int64_t pow2(int64_t v) {
  // The last doubling gives 2^62, which still fits in int64_t, so the loop ends without overflow.
  for (int64_t i = 2; i <= int64_t{1} << 61; i *= 2) {
    if (i >= v) return i;
  }
  errors::Panic("rhh: no power of two up to 2^61 holds the wanted capacity");
}

Error CheckOptions(const Options& opt) {
  if (opt.LoadFactor < 1 || opt.LoadFactor > 100) {
    return errors::Errorf("rhh: load factor {} is not a percentage from 1 to 100", opt.LoadFactor);
  }
  // Small values need no check: pow2 turns 0 and negative capacities into 2 slots.
  if (opt.Capacity > kMaxCapacity) {
    return errors::Errorf("rhh: capacity {} is over the limit of 2^32 slots", opt.Capacity);
  }
  return Error();
}

int64_t CheckCapacity(int64_t capacity) {
  if (capacity > kMaxCapacity) errors::Panic("rhh: a map holds at most 2^32 slots");
  return capacity;
}

}  // namespace rivezara::pkg::rhh

/*
 * Adds up scan counts, wrapping on overflow.
 */
#include "tsdb/cursors/cursors.h"

namespace rivezara::tsdb::cursors {

namespace {

int64_t WrappingAdd(int64_t a, int64_t b) {
  // Signed overflow is undefined, but unsigned sums wrap, so max + 1 becomes min.
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

}  // namespace

void CursorStats::Add(const CursorStats& other) {
  ScannedValues = WrappingAdd(ScannedValues, other.ScannedValues);
  ScannedBytes = WrappingAdd(ScannedBytes, other.ScannedBytes);
}

}  // namespace rivezara::tsdb::cursors

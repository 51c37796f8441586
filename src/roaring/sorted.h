// Routines over strictly ascending sequences of 16-bit values, the content of array
// containers. Results go to a caller-provided buffer of enough capacity; the output may be
// set1's own storage for difference and the intersections, and union2by2 may merge into
// the front of a region whose back holds set1. None allocates.
#pragma once

#include <cstdint>
#include <span>

namespace rivezara::roaring {

using u16s = std::span<const uint16_t>;

// Position of ikey, or -(insertion point) - 1 when absent.
int64_t binarySearch(u16s array, uint16_t ikey);
int64_t union2by2(u16s set1, u16s set2, uint16_t* buffer);
int64_t union2by2Cardinality(u16s set1, u16s set2);
int64_t exclusiveUnion2by2(u16s set1, u16s set2, uint16_t* buffer);
int64_t difference(u16s set1, u16s set2, uint16_t* buffer);
int64_t intersection2by2(u16s set1, u16s set2, uint16_t* buffer);
int64_t intersection2by2Cardinality(u16s set1, u16s set2);
bool intersects2by2(u16s set1, u16s set2);
int64_t localintersect2by2(u16s set1, u16s set2, uint16_t* buffer);
int64_t localintersect2by2Cardinality(u16s set1, u16s set2);
int64_t onesidedgallopingintersect2by2(u16s smallset, u16s largeset, uint16_t* buffer);
int64_t onesidedgallopingintersect2by2Cardinality(u16s smallset, u16s largeset);
// Smallest position above pos and below length whose value is >= min, or length.
int64_t advanceUntil(const uint16_t* array, int64_t pos, int64_t length, uint16_t min);

}  // namespace rivezara::roaring

/*
 * Searches, merges, subtracts and intersects ascending 16-bit arrays, moving forward through both
 * inputs when it combines two. The shared walks take an emit callback, so one loop serves both the
 * form that writes values and the form that only counts them. Intersections pick a stepwise or a
 * galloping walk by the ratio of the sizes, and the galloping one jumps with advanceUntil. The
 * order of the inputs is assumed, not checked.
 */
#include "roaring/sorted.h"

#include <algorithm>
#include <cstring>

namespace rivezara::roaring {

int64_t binarySearch(u16s array, uint16_t ikey) {
  int64_t low = 0, high = static_cast<int64_t>(array.size()) - 1;
  // Values before low are below ikey and values after high are above it. Halving stops once at
  // most 16 candidates remain, and the scan below finishes.
  while (low + 16 <= high) {
    int64_t mid = (low + high) >> 1;
    uint16_t v = array[mid];
    if (v < ikey) {
      low = mid + 1;
    } else if (v > ikey) {
      high = mid - 1;
    } else {
      return mid;
    }
  }
  for (; low <= high; ++low) {
    uint16_t v = array[low];
    // For {3, 7, 9} and ikey 8 the scan stops at index 2 and returns -3. The extra 1 keeps an
    // insertion at index 0 (-1) apart from a match there (0).
    if (v >= ikey) return v == ikey ? low : -(low + 1);
  }
  return -(low + 1);
}

namespace {

// The merge walk shared by the unions: emit(v) for each output value; keepEqual says
// whether a value in both is written.
template <bool keepEqual, class Emit>
int64_t mergeWalk(u16s set1, u16s set2, Emit emit) {
  // For {1, 3, 5} and {3, 4}, keepEqual gives 1 3 4 5 and returns 4; without it the shared 3 is
  // dropped and the result is 3.
  size_t k1 = 0, k2 = 0;
  int64_t pos = 0;
  while (k1 < set1.size() && k2 < set2.size()) {
    uint16_t s1 = set1[k1], s2 = set2[k2];
    if (s1 < s2) {
      emit(pos++, s1);
      ++k1;
    } else if (s2 < s1) {
      emit(pos++, s2);
      ++k2;
    } else {
      if (keepEqual) emit(pos++, s1);
      ++k1;
      ++k2;
    }
  }
  for (; k1 < set1.size(); ++k1) emit(pos++, set1[k1]);
  for (; k2 < set2.size(); ++k2) emit(pos++, set2[k2]);
  return pos;
}

// memmove because the set may overlap the buffer; the empty check keeps a null data pointer away
// from it.
void copyTo(u16s set, uint16_t* buffer) {
  if (!set.empty() && set.data() != buffer) std::memmove(buffer, set.data(), set.size() * 2);
}

}  // namespace

int64_t union2by2(u16s set1, u16s set2, uint16_t* buffer) {
  if (set2.empty()) {
    copyTo(set1, buffer);
    return static_cast<int64_t>(set1.size());
  }
  if (set1.empty()) {
    copyTo(set2, buffer);
    return static_cast<int64_t>(set2.size());
  }
  // When set1 lies at least set2.size() elements into buffer, the write position k1 + k2 or less
  // never passes set1's next unread element.
  return mergeWalk<true>(set1, set2, [buffer](int64_t p, uint16_t v) { buffer[p] = v; });
}

int64_t union2by2Cardinality(u16s set1, u16s set2) {
  return mergeWalk<true>(set1, set2, [](int64_t, uint16_t) {});
}

int64_t exclusiveUnion2by2(u16s set1, u16s set2, uint16_t* buffer) {
  return mergeWalk<false>(set1, set2, [buffer](int64_t p, uint16_t v) { buffer[p] = v; });
}

// pos never exceeds k1, so writing over set1's own storage touches only elements already read.
int64_t difference(u16s set1, u16s set2, uint16_t* buffer) {
  if (set2.empty()) {
    copyTo(set1, buffer);
    return static_cast<int64_t>(set1.size());
  }
  size_t k1 = 0, k2 = 0;
  int64_t pos = 0;
  while (k1 < set1.size() && k2 < set2.size()) {
    uint16_t s1 = set1[k1], s2 = set2[k2];
    if (s1 < s2) {
      buffer[pos++] = s1;
      ++k1;
    } else if (s1 == s2) {
      ++k1;
      ++k2;
    } else {
      ++k2;
    }
  }
  for (; k1 < set1.size(); ++k1) buffer[pos++] = set1[k1];
  return pos;
}

namespace {

// Each inner loop lets the side that is behind catch up with the other. Running out of either
// input ends the walk, as no further match is possible.
template <class Emit>
int64_t localWalk(u16s set1, u16s set2, Emit emit) {
  if (set1.empty() || set2.empty()) return 0;
  size_t k1 = 0, k2 = 0;
  int64_t pos = 0;
  const size_t n1 = set1.size(), n2 = set2.size();
  while (true) {
    uint16_t s1 = set1[k1];
    while (set2[k2] < s1) {
      if (++k2 == n2) return pos;
    }
    uint16_t s2 = set2[k2];
    while (set1[k1] < s2) {
      if (++k1 == n1) return pos;
    }
    if (set1[k1] == s2) {
      emit(pos++, s2);
      if (++k1 == n1 || ++k2 == n2) return pos;
    }
  }
}

// Steps through small one value at a time and jumps ahead in large, so the cost depends mostly on
// small's size.
template <class Emit>
int64_t gallopWalk(u16s small, u16s large, Emit emit) {
  if (small.empty() || large.empty()) return 0;
  const int64_t nl = static_cast<int64_t>(large.size());
  const size_t ns = small.size();
  int64_t k1 = 0;
  size_t k2 = 0;
  int64_t pos = 0;
  uint16_t s1 = large[0], s2 = small[0];
  while (true) {
    if (s1 < s2) {
      k1 = advanceUntil(large.data(), k1, nl, s2);
      if (k1 == nl) return pos;
      s1 = large[k1];
    }
    if (s2 < s1) {
      if (++k2 == ns) return pos;
      s2 = small[k2];
    } else if (s1 == s2) {
      emit(pos++, s2);
      if (++k2 == ns) return pos;
      s2 = small[k2];
      // advanceUntil looks only above k1, which is right here because the next small value is
      // greater than the one just matched.
      k1 = advanceUntil(large.data(), k1, nl, s2);
      if (k1 == nl) return pos;
      s1 = large[k1];
    }
  }
}

template <class Emit>
int64_t intersectWalk(u16s set1, u16s set2, Emit emit) {
  // With 10 values in set1, galloping starts when set2 has more than 640. Swapping the arguments
  // is harmless, as the intersection is symmetric.
  if (set1.size() * 64 < set2.size()) return gallopWalk(set1, set2, emit);
  if (set2.size() * 64 < set1.size()) return gallopWalk(set2, set1, emit);
  return localWalk(set1, set2, emit);
}

auto writer(uint16_t* buffer) {
  return [buffer](int64_t p, uint16_t v) { buffer[p] = v; };
}
constexpr auto counter = [](int64_t, uint16_t) {};

}  // namespace

int64_t intersection2by2(u16s set1, u16s set2, uint16_t* buffer) {
  return intersectWalk(set1, set2, writer(buffer));
}
int64_t intersection2by2Cardinality(u16s set1, u16s set2) {
  return intersectWalk(set1, set2, counter);
}
int64_t localintersect2by2(u16s set1, u16s set2, uint16_t* buffer) {
  return localWalk(set1, set2, writer(buffer));
}
int64_t localintersect2by2Cardinality(u16s set1, u16s set2) {
  return localWalk(set1, set2, counter);
}
int64_t onesidedgallopingintersect2by2(u16s smallset, u16s largeset, uint16_t* buffer) {
  return gallopWalk(smallset, largeset, writer(buffer));
}
int64_t onesidedgallopingintersect2by2Cardinality(u16s smallset, u16s largeset) {
  return gallopWalk(smallset, largeset, counter);
}

// Same walk as localWalk, but stops at the first common value.
bool intersects2by2(u16s set1, u16s set2) {
  if (set1.empty() || set2.empty()) return false;
  size_t k1 = 0, k2 = 0;
  while (true) {
    while (set2[k2] < set1[k1]) {
      if (++k2 == set2.size()) return false;
    }
    while (set1[k1] < set2[k2]) {
      if (++k1 == set1.size()) return false;
    }
    if (set1[k1] == set2[k2]) return true;
  }
}

// Doubles its stride until it passes min, then bisects the last stride. In {1, 3, 5, 7, 9, 11, 13,
// 15} with pos 0 and min 12 it probes indexes 2, 3 and 5, caps upper at 7, and bisects between 5
// and 7 to return 6. pos must be below length, or the result can exceed length and gallopWalk's
// equality test would miss it.
int64_t advanceUntil(const uint16_t* array, int64_t pos, int64_t length, uint16_t min) {
  int64_t lower = pos + 1;
  if (lower >= length || array[lower] >= min) return lower;
  int64_t spansize = 1;
  while (lower + spansize < length && array[lower + spansize] < min) spansize *= 2;
  int64_t upper = lower + spansize < length ? lower + spansize : length - 1;
  if (array[upper] == min) return upper;
  if (array[upper] < min) return length;
  // The previous probe, half the stride back, was below min. From here array[lower] < min <
  // array[upper] holds, so the two stay distinct and the loop ends when they are adjacent.
  lower += spansize / 2;
  while (lower + 1 != upper) {
    int64_t mid = (lower + upper) / 2;
    if (array[mid] == min) return mid;
    if (array[mid] < min) {
      lower = mid;
    } else {
      upper = mid;
    }
  }
  return upper;
}

}  // namespace rivezara::roaring

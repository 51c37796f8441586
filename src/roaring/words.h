// Routines over arrays of 64-bit words, where position p is bit p % 64 of word p / 64.
// Ranges are half-open [start, end) of bit positions. None allocates or checks bounds:
// the containers always pass 1024-word arrays and positions within 0..65536.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace rivezara::roaring {

inline int popcount(uint64_t w) { return __builtin_popcountll(w); }
inline int countTrailingZeros(uint64_t w) { return std::countr_zero(w); }
inline int countLeadingZeros(uint64_t w) { return std::countl_zero(w); }

inline void fill(uint64_t* arr, size_t n, uint64_t val) {
  for (size_t i = 0; i < n; ++i) arr[i] = val;
}
inline void fillRange(uint64_t* arr, int64_t start, int64_t end, uint64_t val) {
  for (int64_t i = start; i < end; ++i) arr[i] = val;
}

inline uint64_t firstWordMask(int64_t start) { return ~uint64_t{0} << (start % 64); }
inline uint64_t lastWordMask(int64_t end) { return ~uint64_t{0} >> ((64 - end % 64) % 64); }

inline void setBitmapRange(uint64_t* bitmap, int64_t start, int64_t end) {
  if (start >= end) return;
  int64_t fw = start / 64, ew = (end - 1) / 64;
  if (fw == ew) {
    bitmap[fw] |= firstWordMask(start) & lastWordMask(end);
    return;
  }
  bitmap[fw] |= firstWordMask(start);
  for (int64_t i = fw + 1; i < ew; ++i) bitmap[i] = ~uint64_t{0};
  bitmap[ew] |= lastWordMask(end);
}

inline void resetBitmapRange(uint64_t* bitmap, int64_t start, int64_t end) {
  if (start >= end) return;
  int64_t fw = start / 64, ew = (end - 1) / 64;
  if (fw == ew) {
    bitmap[fw] &= ~(firstWordMask(start) & lastWordMask(end));
    return;
  }
  bitmap[fw] &= ~firstWordMask(start);
  for (int64_t i = fw + 1; i < ew; ++i) bitmap[i] = 0;
  bitmap[ew] &= ~lastWordMask(end);
}

inline void flipBitmapRange(uint64_t* bitmap, int64_t start, int64_t end) {
  if (start >= end) return;
  int64_t fw = start / 64, ew = (end - 1) / 64;
  bitmap[fw] ^= ~firstWordMask(start);
  for (int64_t i = fw; i < ew; ++i) bitmap[i] = ~bitmap[i];
  bitmap[ew] ^= lastWordMask(end);
}

// Set bits of the whole words covering [start, end).
inline int64_t wordCardinalityForBitmapRange(const uint64_t* bitmap, int64_t start, int64_t end) {
  if (start >= end) return 0;
  int64_t n = 0;
  for (int64_t i = start / 64; i <= (end - 1) / 64; ++i) n += popcount(bitmap[i]);
  return n;
}

// The change forms count the covered words before and after; bits of the boundary words
// outside the range cancel.
template <void (*Op)(uint64_t*, int64_t, int64_t)>
inline int64_t rangeAndCardinalityChange(uint64_t* bitmap, int64_t start, int64_t end) {
  int64_t before = wordCardinalityForBitmapRange(bitmap, start, end);
  Op(bitmap, start, end);
  return wordCardinalityForBitmapRange(bitmap, start, end) - before;
}
inline int64_t setBitmapRangeAndCardinalityChange(uint64_t* b, int64_t s, int64_t e) {
  return rangeAndCardinalityChange<setBitmapRange>(b, s, e);
}
inline int64_t resetBitmapRangeAndCardinalityChange(uint64_t* b, int64_t s, int64_t e) {
  return rangeAndCardinalityChange<resetBitmapRange>(b, s, e);
}
inline int64_t flipBitmapRangeAndCardinalityChange(uint64_t* b, int64_t s, int64_t e) {
  return rangeAndCardinalityChange<flipBitmapRange>(b, s, e);
}

// Four sums, so that the counts of neighbouring words do not wait on each other.
inline uint64_t popcntSlice(const uint64_t* s, size_t n) {
  uint64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
  const size_t whole = n - n % 4;
  for (size_t i = 0; i < whole; i += 4) {
    c0 += popcount(s[i]);
    c1 += popcount(s[i + 1]);
    c2 += popcount(s[i + 2]);
    c3 += popcount(s[i + 3]);
  }
  for (size_t i = whole; i < n; ++i) c0 += popcount(s[i]);
  return c0 + c1 + c2 + c3;
}
#define RZ_POPCNT_PAIR(name, expr)                                       \
  inline uint64_t name(const uint64_t* s, const uint64_t* m, size_t n) { \
    uint64_t c = 0;                                                      \
    for (size_t i = 0; i < n; ++i) c += popcount(expr);                  \
    return c;                                                            \
  }
RZ_POPCNT_PAIR(popcntMaskSlice, s[i] & ~m[i])
RZ_POPCNT_PAIR(popcntAndSlice, s[i] & m[i])
RZ_POPCNT_PAIR(popcntOrSlice, s[i] | m[i])
RZ_POPCNT_PAIR(popcntXorSlice, s[i] ^ m[i])
#undef RZ_POPCNT_PAIR

// Writes the positions of the set bits of combine(a[k], b[k]) ascending into out; the
// caller sized out by the matching count.
template <class Combine>
inline void fillArrayWith(uint16_t* out, const uint64_t* a, const uint64_t* b, size_t n,
                          Combine combine) {
  size_t pos = 0;
  for (size_t k = 0; k < n; ++k) {
    uint64_t w = combine(a[k], b[k]);
    while (w != 0) {
      out[pos++] = static_cast<uint16_t>(k * 64 + countTrailingZeros(w));
      w &= w - 1;
    }
  }
}
inline void fillArrayAND(uint16_t* out, const uint64_t* a, const uint64_t* b, size_t n) {
  fillArrayWith(out, a, b, n, [](uint64_t x, uint64_t y) { return x & y; });
}
inline void fillArrayANDNOT(uint16_t* out, const uint64_t* a, const uint64_t* b, size_t n) {
  fillArrayWith(out, a, b, n, [](uint64_t x, uint64_t y) { return x & ~y; });
}
inline void fillArrayXOR(uint16_t* out, const uint64_t* a, const uint64_t* b, size_t n) {
  fillArrayWith(out, a, b, n, [](uint64_t x, uint64_t y) { return x ^ y; });
}

// Position of the set bit of w with exactly j set bits below it; j < popcount(w).
inline int selectBitPosition(uint64_t w, int j) {
  int seen = 0;
  for (int width : {32, 16, 8}) {
    uint64_t low = w & ((uint64_t{1} << width) - 1);
    int c = popcount(low);
    if (c <= j) {
      w >>= width;
      seen += width;
      j -= c;
    } else {
      w = low;
    }
  }
  for (int i = 0; i < 8; ++i) {
    if ((w >> i) & 1) {
      if (--j < 0) return seen + i;
    }
  }
  return seen + 7;
}

}  // namespace rivezara::roaring

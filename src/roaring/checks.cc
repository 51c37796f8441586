/*
 * Holds several implementations of two payload checks, strictly ascending order of 16-bit values
 * and the count of set bits in a bitmap's 1024 words, and chooses among them at run time. pick()
 * asks the processor what it supports and lists the variants from the widest down to plain scalar
 * code. availableChecks() builds that list once and keeps it, and bestChecks() refers to its first
 * entry. A vector order check passes input too short for one step to the next narrower variant, so
 * short arrays end in the scalar loop.
 */
#include "roaring/checks.h"

#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "roaring/container.h"
#include "roaring/words.h"

namespace rivezara::roaring {

namespace {

// Equal neighbours count as bad, and with n of 0 or 1 the loop never runs, so the answer is true.
bool scalarAscending(const uint16_t* v, size_t n) {
  unsigned bad = 0;
  for (size_t i = 1; i < n; ++i) bad |= v[i] <= v[i - 1];
  return bad == 0;
}

uint64_t scalarBits(const uint64_t* w) { return popcntSlice(w, bitmapWords); }

#if defined(__x86_64__)
// Strictly ascending values: eight (sixteen) neighbouring pairs per step, the last step
// overlapping the one before it. The vector units compare signed words only: flipping the
// top bits orders unsigned values the same way.
bool sse2Ascending(const uint16_t* v, size_t n) {
  // One step compares eight pairs and so reads nine values; below that, n - 9 would wrap around.
  if (n < 9) return scalarAscending(v, n);
  const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  auto pairs = [&](size_t i) {  // all ones where v[i + k] < v[i + k + 1]
    __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i)), flip);
    __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i + 1)), flip);
    return _mm_cmplt_epi16(a, b);
  };
  // The last eight pairs go first, then the loop covers the rest from the front. With n = 20 this
  // step takes pairs 11 to 18, and the loop runs at i = 0 and 8 for pairs 0 to 15.
  __m128i good = pairs(n - 9);
  for (size_t i = 0; i + 9 < n; i += 8) good = _mm_and_si128(good, pairs(i));
  return _mm_movemask_epi8(good) == 0xffff;
}

__attribute__((target("avx2"))) __m256i avx2Pairs(const uint16_t* v, __m256i flip) {
  __m256i a = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v)), flip);
  __m256i b = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 1)), flip);
  return _mm256_cmpgt_epi16(b, a);
}

__attribute__((target("avx2"))) bool avx2Ascending(const uint16_t* v, size_t n) {
  if (n < 17) return sse2Ascending(v, n);
  const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  __m256i good = avx2Pairs(v + n - 17, flip);
  for (size_t i = 0; i + 17 < n; i += 16) good = _mm256_and_si256(good, avx2Pairs(v + i, flip));
  // The mask has one bit per byte, so 32 set bits read as the int -1.
  return _mm256_movemask_epi8(good) == -1;
}

// Set bits of a bitmap's 1024 words.
__attribute__((target("avx512f,avx512vpopcntdq"))) uint64_t avx512Bits(const uint64_t* w) {
  __m512i sum = _mm512_setzero_si512();
  for (size_t i = 0; i < bitmapWords; i += 8) {
    sum = _mm512_add_epi64(sum, _mm512_popcnt_epi64(_mm512_loadu_si512(w + i)));
  }
  alignas(64) uint64_t lanes[8];
  _mm512_store_si512(lanes, sum);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5] + lanes[6] + lanes[7];
}

// Each byte's count from a table of the sixteen nibble counts, summed per byte over four
// vectors (at most 32), then per lane.
__attribute__((target("avx2"))) uint64_t avx2Bits(const uint64_t* w) {
  // The sixteen counts appear twice because the shuffle looks up within each 128-bit half
  // separately.
  const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2,
                                         1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  __m256i sum = _mm256_setzero_si256();
  for (size_t i = 0; i < bitmapWords; i += 16) {
    __m256i bytes = _mm256_setzero_si256();
    for (size_t j = i; j < i + 16; j += 4) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + j));
      __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(v, nibble));
      // The shift works on 16-bit units and drags in bits of the neighbouring byte, which the mask
      // removes. For the byte 0xb3 the halves 3 and 11 give 2 + 3 = 5.
      __m256i hi = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
      bytes = _mm256_add_epi8(bytes, _mm256_add_epi8(lo, hi));
    }
    sum = _mm256_add_epi64(sum, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
  }
  return static_cast<uint64_t>(_mm256_extract_epi64(sum, 0) + _mm256_extract_epi64(sum, 1) +
                               _mm256_extract_epi64(sum, 2) + _mm256_extract_epi64(sum, 3));
}
#endif

std::vector<payloadChecks> pick() {
  std::vector<payloadChecks> all;
#if defined(__x86_64__)
  __builtin_cpu_init();
  // This entry pairs the AVX2 order check with the AVX-512 count, so both features are required.
  if (__builtin_cpu_supports("avx512vpopcntdq") && __builtin_cpu_supports("avx2")) {
    all.push_back({"avx512", avx2Ascending, avx512Bits});
  }
  if (__builtin_cpu_supports("avx2")) all.push_back({"avx2", avx2Ascending, avx2Bits});
  all.push_back({"sse2", sse2Ascending, scalarBits});
#endif
  // Added on every platform, so the list is never empty and front() in bestChecks() is valid.
  all.push_back({"scalar", scalarAscending, scalarBits});
  return all;
}

}  // namespace

std::span<const payloadChecks> availableChecks() {
  static const std::vector<payloadChecks> all = pick();
  return all;
}

const payloadChecks& bestChecks() {
  static const payloadChecks& best = availableChecks().front();
  return best;
}

}  // namespace rivezara::roaring

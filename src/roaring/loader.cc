#include "roaring/loader.h"

#include <fmt/format.h>

#include <span>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/errors/result.h"
#include "roaring/arena.h"
#include "roaring/kinds.h"
#include "roaring/words.h"

namespace rivezara::roaring {

namespace {

// The scans below are branch-free so that the compiler checks many elements per
// instruction; the exact fault is looked for only once a payload is known to be bad.

#if defined(__x86_64__)
// Eight neighbouring pairs per step, the last step overlapping the one before it. SSE2
// compares signed words only: flipping the top bits orders unsigned values the same way.
bool strictlyAscending(const uint16_t* v, size_t n) {
  if (n < 9) {
    unsigned bad = 0;
    for (size_t i = 1; i < n; ++i) bad |= v[i] <= v[i - 1];
    return bad == 0;
  }
  const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  auto pairs = [&](size_t i) {  // all ones where v[i + k] < v[i + k + 1]
    __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i)), flip);
    __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i + 1)), flip);
    return _mm_cmplt_epi16(a, b);
  };
  __m128i good = pairs(n - 9);
  for (size_t i = 0; i + 9 < n; i += 8) good = _mm_and_si128(good, pairs(i));
  return _mm_movemask_epi8(good) == 0xffff;
}
#else
bool strictlyAscending(const uint16_t* v, size_t n) {
  unsigned bad = 0;
  for (size_t i = 1; i < n; ++i) bad |= v[i] <= v[i - 1];
  return bad == 0;
}
#endif

// Set bits of a bitmap container's 1024 words, with the widest counting instructions the
// processor has (chosen once).
uint64_t scalarBits(const uint64_t* w) { return popcntSlice(w, bitmapWords); }

#if defined(__x86_64__)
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
  const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2,
                                         1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  __m256i sum = _mm256_setzero_si256();
  for (size_t i = 0; i < bitmapWords; i += 16) {
    __m256i bytes = _mm256_setzero_si256();
    for (size_t j = i; j < i + 16; j += 4) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + j));
      __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(v, nibble));
      __m256i hi = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
      bytes = _mm256_add_epi8(bytes, _mm256_add_epi8(lo, hi));
    }
    sum = _mm256_add_epi64(sum, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
  }
  return static_cast<uint64_t>(_mm256_extract_epi64(sum, 0) + _mm256_extract_epi64(sum, 1) +
                               _mm256_extract_epi64(sum, 2) + _mm256_extract_epi64(sum, 3));
}
#endif

uint64_t (*pickBits())(const uint64_t*) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512vpopcntdq")) return avx512Bits;
  if (__builtin_cpu_supports("avx2")) return avx2Bits;
#endif
  return scalarBits;
}

uint64_t bitmapBits(const uint64_t* w) {
  static uint64_t (*const bits)(const uint64_t*) = pickBits();
  return bits(w);
}

struct runScan {
  bool sound;     // every run inside the chunk, ascending and disjoint
  bool touching;  // some run starts right after the previous one
  int64_t values;
};

runScan scanRuns(const interval16* iv, size_t n) {
  // Sums are exact when the runs are sound: disjoint runs in one chunk hold at most 65,536.
  uint32_t bad = uint32_t{iv[0].start} + iv[0].length > 65535;
  uint32_t touching = 0;
  uint32_t lengths = iv[0].length;
  for (size_t i = 1; i < n; ++i) {
    uint32_t prevLast = uint32_t{iv[i - 1].start} + iv[i - 1].length;
    uint32_t start = iv[i].start, length = iv[i].length;
    bad |= (start + length > 65535) | (start <= prevLast);
    touching |= start == prevLast + 1;
    lengths += length;
  }
  return {bad == 0, touching != 0, int64_t{lengths} + static_cast<int64_t>(n)};
}

// The first fault of runs that scanRuns found unsound.
errors::Error runsFault(std::span<const interval16> iv) {
  for (size_t i = 0; i < iv.size(); ++i) {
    if (iv[i].last() > 65535) return malformed("run container run beyond its chunk");
    if (i > 0 && iv[i - 1].last() >= iv[i].start) {
      return errors::Errorf(
          "error: stored runContainer had runs that were not in sorted order!! "
          "(b.iv[i-1={}].last = {} >= encRun[i={}] = {})",
          i - 1, iv[i - 1].last(), i, iv[i].start);
    }
  }
  errors::Panic("runs found unsound have no fault");
}

std::vector<interval16> joined(std::span<const interval16> iv) {
  std::vector<interval16> out;
  for (const interval16& r : iv) {
    if (!out.empty() && out.back().last() + 1 == r.start) {
      out.back().length = static_cast<uint16_t>(r.last() - out.back().start);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

}  // namespace

errors::Error malformed(std::string_view what) {
  return errors::Error::New(fmt::format("malformed bitmap: {}", what));
}

errors::Error checkRunCount(size_t runs, int64_t count) {
  if (runs == 0 || static_cast<int64_t>(runs) > count) {
    return malformed(fmt::format("run container of {} runs for {} values", runs, count));
  }
  return {};
}

errors::Error loadArray(arena* a, const uint16_t* v, int64_t count, payloadHome home,
                        containerPtr* out) {
  if (!strictlyAscending(v, count)) {
    return malformed("array container values not strictly ascending");
  }
  auto ac = makeInArena<arrayContainer>(a);
  if (home == payloadHome::borrowed) {
    ac->setView(v, count);
  } else {
    ac->setPlaced(v, count);
  }
  *out = std::move(ac);
  return {};
}

errors::Error loadBitmap(arena* a, const uint64_t* w, int64_t count, payloadHome home,
                         containerPtr* out) {
  auto bits = static_cast<int64_t>(bitmapBits(w));
  if (bits != count) {
    return malformed(fmt::format("bitmap container count {} but {} bits set", count, bits));
  }
  if (home == payloadHome::borrowed) {
    *out = makeInArena<bitmapContainer>(a, w, count);
  } else {
    // Placed words are the arena's own memory, given to this container alone.
    *out =
        makeInArena<bitmapContainer>(a, bitmapContainer::placed{}, const_cast<uint64_t*>(w), count);
  }
  return {};
}

errors::Error loadRuns(arena* a, const interval16* iv, size_t runs, int64_t count, payloadHome home,
                       containerPtr* out) {
  RZ_RETURN_IF_ERROR(checkRunCount(runs, count));
  runScan scan = scanRuns(iv, runs);
  if (!scan.sound) return runsFault({iv, runs});
  if (scan.values != count) {
    return malformed(
        fmt::format("run container count {} but its runs hold {}", count, scan.values));
  }
  auto rc = makeInArena<runContainer16>(a);
  if (scan.touching) {
    rc->setRuns(joined({iv, runs}));
  } else if (home == payloadHome::borrowed) {
    rc->setView(iv, runs, count);
  } else {
    rc->setPlaced(iv, runs, count);
  }
  *out = std::move(rc);
  return {};
}

}  // namespace rivezara::roaring

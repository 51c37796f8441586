// Helpers shared by the package's tests: seeded value sets and the plain reference model.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "roaring/bitmap.h"
#include "roaring/kinds.h"

namespace rivezara::roaring::testing {

using vals16 = std::vector<uint16_t>;

// Every value of the container, ascending, as fillLeastSignificant16bits gives them.
inline vals16 valuesOf(const container& c) {
  std::vector<uint32_t> out(c.getCardinality());
  c.fillLeastSignificant16bits(out.data(), 0, 0);
  return vals16(out.begin(), out.end());
}

// A container of the given kind holding v (ascending, distinct).
inline containerPtr makeContainer(contype kind, const vals16& v) {
  auto ac = std::make_shared<arrayContainer>(v);
  if (kind == arrayContype) return ac;
  if (kind == bitmapContype) return ac->toBitmapContainer();
  return newRunContainer16FromArray(*ac);
}

// Named shapes of chunk contents, crossing the kind thresholds.
struct shape {
  const char* name;
  vals16 (*make)(std::mt19937&);
};

inline vals16 randomValues(std::mt19937& rng, size_t n) {
  // Selection sampling: each value is taken with the probability that leaves n in all.
  vals16 v;
  v.reserve(n);
  for (uint32_t i = 0; i < 65536 && v.size() < n; ++i) {
    if (rng() % (65536 - i) < n - v.size()) v.push_back(static_cast<uint16_t>(i));
  }
  return v;
}

inline vals16 clustered(std::mt19937& rng, int runs, int maxLen) {
  std::set<uint16_t> s;
  std::uniform_int_distribution<int> start(0, 65535), len(1, maxLen);
  for (int r = 0; r < runs; ++r) {
    int a = start(rng), l = len(rng);
    for (int v = a; v < a + l && v < 65536; ++v) s.insert(static_cast<uint16_t>(v));
  }
  return vals16(s.begin(), s.end());
}

inline const std::vector<shape>& shapes() {
  static const std::vector<shape> all = {
      {"few", [](std::mt19937& r) { return randomValues(r, 17); }},
      {"at4096", [](std::mt19937& r) { return randomValues(r, 4096); }},
      {"at4097", [](std::mt19937& r) { return randomValues(r, 4097); }},
      {"dense", [](std::mt19937& r) { return randomValues(r, 20000); }},
      {"runs", [](std::mt19937& r) { return clustered(r, 30, 900); }},
      {"full",
       [](std::mt19937&) {
         vals16 v(65536);
         for (int i = 0; i < 65536; ++i) v[i] = static_cast<uint16_t>(i);
         return v;
       }},
      {"top",
       [](std::mt19937&) {
         vals16 v;
         for (int i = 65000; i < 65536; ++i) v.push_back(static_cast<uint16_t>(i));
         return v;
       }},
  };
  return all;
}

// A seeded set of 32-bit values spread over `keys` chunks with a mix of shapes.
inline std::vector<uint32_t> randomSet(std::mt19937& rng, int keys, uint32_t keySpread) {
  std::vector<uint32_t> out;
  std::uniform_int_distribution<uint32_t> key(0, keySpread);
  std::uniform_int_distribution<size_t> which(0, shapes().size() - 1);
  std::set<uint32_t> used;
  for (int k = 0; k < keys; ++k) {
    uint32_t hk = key(rng);
    if (!used.insert(hk).second) continue;
    const shape& s = shapes()[which(rng)];
    vals16 v = s.make(rng);
    if (v.size() == 65536 && (rng() & 1)) v.resize(60000 + rng() % 5000);
    for (uint16_t x : v) out.push_back(hk << 16 | x);
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline Bitmap bitmapOf(const std::vector<uint32_t>& v) {
  Bitmap b;
  b.AddMany(v);
  return b;
}

}  // namespace rivezara::roaring::testing

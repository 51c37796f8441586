#include "roaring/loader.h"

#include <fmt/format.h>

#include <span>
#include <vector>

#include "platform/errors/result.h"
#include "roaring/arena.h"
#include "roaring/checks.h"
#include "roaring/kinds.h"
#include "roaring/words.h"

namespace rivezara::roaring {

namespace {

// Runs are checked branch-free, so that the compiler checks several per instruction.
struct runScan {
  bool sound;     // every run inside the chunk, ascending and disjoint
  bool touching;  // some run starts right after the previous one
  int64_t values;
};

// Not under ThreadSanitizer: the clones' resolver runs before its runtime is up.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
runScan
scanRuns(const interval16* iv, size_t n) {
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
  if (!bestChecks().ascending(v, count)) {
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
  auto bits = static_cast<int64_t>(bestChecks().bits(w));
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

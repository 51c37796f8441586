// Compressed bitmaps against a sorted vector (std::set_union/set_intersection) and a flat
// bitset over the same values. Sets: 1M or 10M values at densities 1/1000, 1/64, 1/2 and
// in clustered runs. Counters: ns per value, bits per value, bytes per second, and for
// the portable format throughput relative to memcpy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "roaring/bitmap.h"
#include "roaring/byteio.h"

namespace rivezara::roaring {
namespace {

using u32s = std::vector<uint32_t>;

// The enumerators are the first benchmark argument and also the index into shapeNames, so the
// enum, the names and the literal lists 0 to 3 in the SHAPES macros must keep the same order.
enum shapeKind { sparse1000, mid64, dense2, clustered, shapeCount };
const char* const shapeNames[] = {"1/1000", "1/64", "1/2", "runs"};

// n values: uniform at the density (gaps drawn evenly from 1 to 2 x spread - 1), or runs
// of 50..500 consecutive values with gaps.
u32s makeSet(int shape, size_t n, uint32_t seed) {
  // The seed and plain modulo arithmetic fix the set completely, so a given shape, size and seed
  // yields the same values in every run.
  std::mt19937_64 rng(seed);
  u32s v;
  v.reserve(n);
  if (shape == clustered) {
    uint64_t x = 0;
    while (v.size() < n) {
      // After a run x is one past its last value, so at least 100 values are missing between runs:
      // a run that ends at 299 leaves x at 300, and the next one starts at 400 or later. The last
      // run is cut short once n values are in.
      x += 100 + rng() % 2000;
      for (uint64_t len = 50 + rng() % 450; len > 0 && v.size() < n; --len) {
        v.push_back(static_cast<uint32_t>(x++));
      }
    }
    return v;
  }
  // Gaps from 1 to 2 x spread - 1 average to spread: for 1/2 they are 1, 2 or 3.
  const uint64_t spread = shape == sparse1000 ? 1000 : shape == mid64 ? 64 : 2;
  // x is 64 bits wide so that it can pass UINT32_MAX and end the loop instead of wrapping, which
  // would break the ascending order. The set can therefore hold fewer than n values: 10 << 20
  // values about 1000 apart would need some 10 billion numbers, so that set stops near 4.3
  // million. Callers divide by the real size, not by n.
  for (uint64_t x = rng() % spread; v.size() < n && x <= UINT32_MAX;
       x += 1 + rng() % (2 * spread - 1)) {
    v.push_back(static_cast<uint32_t>(x));
  }
  return v;
}

// The same two sets in three forms: a, ra and fa hold equal values, as do b, rb and fb. The fa and
// fb vectors have the same length, which the word-by-word loops depend on.
struct dataset {
  u32s a, b;  // two sets of the same shape
  Bitmap ra, rb;
  std::vector<uint64_t> fa, fb;  // flat bitsets over the common universe
};

// The caller must pass enough words for the largest value, as nothing is checked here. Value 130
// sets bit 2 of word 2, since 130 = 2 x 64 + 2.
std::vector<uint64_t> flat(const u32s& v, size_t words) {
  std::vector<uint64_t> f(words);
  for (uint32_t x : v) f[x >> 6] |= uint64_t{1} << (x & 63);
  return f;
}

// Builds a dataset on first request and keeps it for the life of the process. Map nodes do not
// move, so references handed out earlier survive later insertions. Benchmarks call this before
// their timed loop, which keeps the building out of the results.
const dataset& data(int shape, size_t n) {
  static std::map<std::pair<int, size_t>, dataset> cache;
  auto [it, fresh] = cache.try_emplace({shape, n});
  dataset& d = it->second;
  if (fresh) {
    d.a = makeSet(shape, n, 1);
    d.b = makeSet(shape, n, 2);
    d.ra.AddMany(d.a);
    d.rb.AddMany(d.b);
    // Runs after all values are in, so everything measured on ra and rb sees the optimized
    // containers.
    d.ra.RunOptimize();
    d.rb.RunOptimize();
    // Both vectors are ascending and not empty, so back() is the maximum. With 130 as the larger
    // one, (130 >> 6) + 1 gives 3 words, for values 0 to 191.
    size_t words = (std::max(d.a.back(), d.b.back()) >> 6) + 1;
    d.fa = flat(d.a, words);
    d.fb = flat(d.b, words);
  }
  return d;
}

// Time per value: the iteration-invariant rate of values x 1e-9, inverted.
void perValue(benchmark::State& state, size_t values) {
  // For example, 1,000,000 values handled in 2 ms per iteration give 0.001 / 0.002 = 0.5, which
  // inverts to 2 ns per value.
  state.counters["ns/value"] = benchmark::Counter(
      static_cast<double>(values) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Only for benchmarks whose first argument is a shape, because it indexes shapeNames. Those with
// another kind of argument call SetLabel themselves.
void label(benchmark::State& state, const char* what) {
  state.SetLabel(std::string(what) + " " + shapeNames[state.range(0)]);
}

// Both macros begin with an arrow because they continue the expression that BENCHMARK(...) starts.
// The big variant leaves out density 1/64.
#define SHAPES ->ArgsProduct({{0, 1, 2, 3}, {1 << 20}})->Unit(benchmark::kMillisecond)
#define SHAPES_BIG ->ArgsProduct({{0, 2, 3}, {10 << 20}})->Unit(benchmark::kMillisecond)

// ---- Add ----
void BM_AddInOrder(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  for (auto _ : state) {
    // A new bitmap for each iteration, so creating and destroying its containers is part of the
    // time.
    Bitmap b;
    for (uint32_t x : d.a) b.Add(x);
    benchmark::DoNotOptimize(b.IsEmpty());
  }
  label(state, "roaring");
  perValue(state, d.a.size());
}
BENCHMARK(BM_AddInOrder) SHAPES;

void BM_AddRandom(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  // Shuffled once, outside the timing. The three random-insert benchmarks use the same seed on the
  // same values and so insert in the same order.
  u32s shuffled = d.a;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  for (auto _ : state) {
    Bitmap b;
    for (uint32_t x : shuffled) b.Add(x);
    benchmark::DoNotOptimize(b.IsEmpty());
  }
  label(state, "roaring");
  perValue(state, d.a.size());
}
BENCHMARK(BM_AddRandom) SHAPES;

void BM_AddRandom_SortedVector(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  u32s shuffled = d.a;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  for (auto _ : state) {
    // The copy has to be inside the loop: sorting in place would hand the next iteration sorted
    // input.
    u32s v(shuffled);  // collected, then sorted once: the cheapest way to a sorted vector
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
  label(state, "vector");
  perValue(state, d.a.size());
}
BENCHMARK(BM_AddRandom_SortedVector) SHAPES;

void BM_AddRandom_Bitset(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  u32s shuffled = d.a;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  for (auto _ : state) {
    // Allocating and zeroing the whole bitset is timed too, which weighs most on sparse shapes,
    // where there are many words per value.
    std::vector<uint64_t> f(d.fa.size());
    for (uint32_t x : shuffled) f[x >> 6] |= uint64_t{1} << (x & 63);
    benchmark::DoNotOptimize(f.data());
  }
  label(state, "bitset");
  perValue(state, d.a.size());
}
BENCHMARK(BM_AddRandom_Bitset) SHAPES;

// ---- Contains: random probes over the whole set (cold), and 256 probes repeated (hot) ----
u32s probes(const dataset& d) {
  std::mt19937 rng(9);
  u32s p(1 << 16);
  for (size_t i = 0; i < p.size(); ++i) {
    // Odd slots take a member of the set, a certain hit; even slots take any number up to the
    // largest member. At density 1/2 about three quarters of the probes hit: all the odd ones and
    // half the even ones.
    p[i] = i % 2 ? d.a[rng() % d.a.size()] : static_cast<uint32_t>(rng() % (d.a.back() + 1));
  }
  return p;
}

void BM_Contains(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  u32s p = probes(d);
  for (auto _ : state) {
    size_t hits = 0;
    for (uint32_t x : p) hits += d.ra.Contains(x);
    benchmark::DoNotOptimize(hits);
  }
  label(state, "roaring");
  perValue(state, p.size());
}
BENCHMARK(BM_Contains) SHAPES;

void BM_Contains_SortedVector(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  u32s p = probes(d);
  for (auto _ : state) {
    size_t hits = 0;
    for (uint32_t x : p) hits += std::binary_search(d.a.begin(), d.a.end(), x);
    benchmark::DoNotOptimize(hits);
  }
  label(state, "vector");
  perValue(state, p.size());
}
BENCHMARK(BM_Contains_SortedVector) SHAPES;

void BM_Contains_Bitset(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  u32s p = probes(d);
  for (auto _ : state) {
    size_t hits = 0;
    // No bounds check is needed, since probes never exceed the largest value of a and fa covers
    // that value.
    for (uint32_t x : p) hits += (d.fa[x >> 6] >> (x & 63)) & 1;
    benchmark::DoNotOptimize(hits);
  }
  label(state, "bitset");
  perValue(state, p.size());
}
BENCHMARK(BM_Contains_Bitset) SHAPES;

void BM_ContainsHot(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  u32s p = probes(d);
  // Keeps the first 256 probes with their mix of members and random numbers. perValue below then
  // divides by 256.
  p.resize(256);
  for (auto _ : state) {
    size_t hits = 0;
    for (uint32_t x : p) hits += d.ra.Contains(x);
    benchmark::DoNotOptimize(hits);
  }
  label(state, "roaring hot");
  perValue(state, p.size());
}
BENCHMARK(BM_ContainsHot) SHAPES;

// ---- Iteration ----
void BM_Iterate(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  std::vector<uint32_t> buf(4096);
  for (auto _ : state) {
    uint64_t sum = 0;
    auto it = d.ra.ManyIterator();
    // NextMany returns how many values it put in buf, and zero ends the loop. Only the first n
    // entries are read, since the last batch can be a partial one.
    while (int64_t n = it->NextMany(buf)) {
      for (int64_t i = 0; i < n; ++i) sum += buf[i];
    }
    benchmark::DoNotOptimize(sum);
  }
  label(state, "roaring many");
  perValue(state, d.a.size());
}
BENCHMARK(BM_Iterate) SHAPES;

void BM_IterateOneByOne(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  for (auto _ : state) {
    uint64_t sum = 0;
    for (auto it = d.ra.Iterator(); it->HasNext();) sum += it->Next();
    benchmark::DoNotOptimize(sum);
  }
  label(state, "roaring iterator");
  perValue(state, d.a.size());
}
BENCHMARK(BM_IterateOneByOne) SHAPES;

void BM_Iterate_SortedVector(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  for (auto _ : state) {
    uint64_t sum = std::accumulate(d.a.begin(), d.a.end(), uint64_t{0});
    benchmark::DoNotOptimize(sum);
  }
  label(state, "vector");
  perValue(state, d.a.size());
}
BENCHMARK(BM_Iterate_SortedVector) SHAPES;

void BM_Iterate_Bitset(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  for (auto _ : state) {
    uint64_t sum = 0;
    for (size_t k = 0; k < d.fa.size(); ++k) {
      // w &= w - 1 clears the lowest set bit, so the loop runs once per value, and the test for
      // zero keeps __builtin_ctzll away from its undefined input. In word 2, the bits 1010 give
      // 129 and then 131.
      for (uint64_t w = d.fa[k]; w != 0; w &= w - 1) sum += k * 64 + __builtin_ctzll(w);
    }
    benchmark::DoNotOptimize(sum);
  }
  label(state, "bitset");
  perValue(state, d.a.size());
}
BENCHMARK(BM_Iterate_Bitset) SHAPES;

// ---- And / Or / AndNot (ns per input value, both inputs counted) ----
void BM_And(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(And(d.ra, d.rb).IsEmpty());
  label(state, "roaring");
  perValue(state, d.a.size() + d.b.size());
}
BENCHMARK(BM_And) SHAPES;
BENCHMARK(BM_And) SHAPES_BIG;

// A set of 1000 values against one of 1M at density 1/64 (sizes 1:1000).
void BM_AndSkewed(benchmark::State& state) {
  // The dataset is fixed here; the argument picks the implementation, 0 for the bitmap and 1 for
  // the vector.
  const auto& d = data(mid64, 1 << 20);
  u32s small = makeSet(sparse1000, 1000, 7);
  // The 1000 values lie about 1000 apart, up to roughly 1M; times 64 they spread over the range of
  // d.a, so 500,000 becomes 32,000,000. The product is taken in 64 bits so it cannot wrap. The
  // modulo can fold large values back to the start, which is why sorting and removing duplicates
  // must follow before set_intersection.
  for (uint32_t& x : small) x = static_cast<uint32_t>(uint64_t{x} * 64 % d.a.back());
  std::sort(small.begin(), small.end());
  small.erase(std::unique(small.begin(), small.end()), small.end());
  Bitmap rs;
  rs.AddMany(small);
  // An intersection is no larger than its smaller input, so writing through out.begin() stays
  // inside the vector.
  u32s out(small.size());
  for (auto _ : state) {
    if (state.range(0) == 0) {
      benchmark::DoNotOptimize(And(rs, d.ra).IsEmpty());
    } else {
      benchmark::DoNotOptimize(
          std::set_intersection(small.begin(), small.end(), d.a.begin(), d.a.end(), out.begin()));
    }
  }
  state.SetLabel(state.range(0) == 0 ? "roaring 1:1000" : "vector 1:1000");
  perValue(state, small.size() + d.a.size());
}
BENCHMARK(BM_AndSkewed)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AndNot(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(AndNot(d.ra, d.rb).IsEmpty());
  label(state, "roaring");
  perValue(state, d.a.size() + d.b.size());
}
BENCHMARK(BM_AndNot) SHAPES;

// In place, into a bitmap that already holds the union: the container work of every Or.
void BM_Or(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  // The cached dataset is shared by other benchmarks, so the in-place Or works on a copy.
  Bitmap r = d.ra.Clone();
  r.Or(d.rb);
  for (auto _ : state) {
    r.Or(d.rb);
    benchmark::DoNotOptimize(r.IsEmpty());
  }
  label(state, "roaring in place");
  perValue(state, d.a.size() + d.b.size());
}
BENCHMARK(BM_Or) SHAPES;
BENCHMARK(BM_Or) SHAPES_BIG;

void BM_OrNew(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  std::vector<const Bitmap*> in = {&d.ra, &d.rb};
  for (auto _ : state) benchmark::DoNotOptimize(FastOr(in).IsEmpty());
  label(state, "roaring FastOr of 2");
  perValue(state, d.a.size() + d.b.size());
}
BENCHMARK(BM_OrNew) SHAPES;

// op is 0 for intersection, 1 for union and 2 for a minus b. As a template argument it is settled
// at compile time and costs no branch in the loop.
template <int op>
void BM_SetOp_SortedVector(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  // Room for both inputs in full, the most a union can need, allocated once outside the timing.
  u32s out(d.a.size() + d.b.size());
  for (auto _ : state) {
    auto end =
        op == 0 ? std::set_intersection(d.a.begin(), d.a.end(), d.b.begin(), d.b.end(), out.begin())
        : op == 1
            ? std::set_union(d.a.begin(), d.a.end(), d.b.begin(), d.b.end(), out.begin())
            : std::set_difference(d.a.begin(), d.a.end(), d.b.begin(), d.b.end(), out.begin());
    benchmark::DoNotOptimize(end);
  }
  label(state, op == 0 ? "vector and" : op == 1 ? "vector or" : "vector andnot");
  perValue(state, d.a.size() + d.b.size());
}
BENCHMARK(BM_SetOp_SortedVector<0>) SHAPES;
BENCHMARK(BM_SetOp_SortedVector<0>) SHAPES_BIG;
BENCHMARK(BM_SetOp_SortedVector<1>) SHAPES;
BENCHMARK(BM_SetOp_SortedVector<2>) SHAPES;

template <int op>
void BM_SetOp_Bitset(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  std::vector<uint64_t> out(d.fa.size());
  for (auto _ : state) {
    // The bitset result is counted as it is written, so the time covers the cardinality as well as
    // the words.
    uint64_t count = 0;
    for (size_t k = 0; k < out.size(); ++k) {
      uint64_t w = op == 0 ? d.fa[k] & d.fb[k] : op == 1 ? d.fa[k] | d.fb[k] : d.fa[k] & ~d.fb[k];
      out[k] = w;
      count += __builtin_popcountll(w);
    }
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(out.data());
  }
  label(state, op == 0 ? "bitset and" : op == 1 ? "bitset or" : "bitset andnot");
  perValue(state, d.a.size() + d.b.size());
}
BENCHMARK(BM_SetOp_Bitset<0>) SHAPES;
BENCHMARK(BM_SetOp_Bitset<0>) SHAPES_BIG;
BENCHMARK(BM_SetOp_Bitset<1>) SHAPES;
BENCHMARK(BM_SetOp_Bitset<1>) SHAPES_BIG;
BENCHMARK(BM_SetOp_Bitset<2>) SHAPES;

// ---- Size ----
void BM_BitsPerValue(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(d.ra.GetSerializedSizeInBytes());
  double n = static_cast<double>(d.a.size());
  state.counters["roaring_bits"] = 8.0 * d.ra.GetSerializedSizeInBytes() / n;
  state.counters["roaring_mem_bits"] = 8.0 * d.ra.GetSizeInBytes() / n;
  state.counters["vector_bits"] = 32;
  // Follows directly from the density: about 2 bits per value at 1/2 and about 1000 at 1/1000.
  state.counters["bitset_bits"] = 64.0 * d.fa.size() / n;
  label(state, "size");
}
BENCHMARK(BM_BitsPerValue) SHAPES;

// ---- FastOr of many inputs against chained Or ----
std::vector<Bitmap>& manyInputs(size_t k) {
  static std::map<size_t, std::vector<Bitmap>> cache;
  auto& v = cache[k];
  if (v.empty()) {
    for (size_t i = 0; i < k; ++i) {
      Bitmap b;
      // Each input gets an equal share, so the total stays at 4,194,304 values: 2 inputs of
      // 2,097,152 or 256 of 16,384. Smaller inputs also span a smaller range at the same density.
      // 256 of them crowd into about the first million numbers and overlap heavily, while 2 hardly
      // overlap.
      b.AddMany(makeSet(mid64, (4 << 20) / k, 100 + i));
      v.push_back(std::move(b));
    }
  }
  return v;
}

void BM_FastOr(benchmark::State& state) {
  auto& in = manyInputs(state.range(0));
  std::vector<const Bitmap*> ptrs;
  for (const Bitmap& b : in) ptrs.push_back(&b);
  for (auto _ : state) benchmark::DoNotOptimize(FastOr(ptrs).GetCardinality());
  state.SetLabel("FastOr, 4M values in all");
}
BENCHMARK(BM_FastOr)->Arg(2)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_ChainedOr(benchmark::State& state) {
  auto& in = manyInputs(state.range(0));
  for (auto _ : state) {
    Bitmap r;
    for (const Bitmap& b : in) r.Or(b);
    benchmark::DoNotOptimize(r.GetCardinality());
  }
  state.SetLabel("chained Or, 4M values in all");
}
BENCHMARK(BM_ChainedOr)->Arg(2)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

// ---- Portable format against memcpy of the same bytes ----
// Every benchmark here reports x_memcpy: its throughput over that of memcpy of the same
// number of bytes, measured in the same process just before (best of 15 timed trials,
// source and destination warm), so the ratio holds whatever the machine's load.
const std::string& serialized(int shape, size_t n) {
  static std::map<std::pair<int, size_t>, std::string> cache;
  // An empty string marks an entry not yet built. The reference stays valid as the map grows, so
  // benchmarks can hold it throughout.
  auto& s = cache[{shape, n}];
  if (s.empty()) s = data(shape, n).ra.ToBytes().value;
  return s;
}

double memcpySeconds(size_t bytes) {
  static std::map<size_t, double> cache;
  auto [it, fresh] = cache.try_emplace(bytes);
  if (!fresh) return it->second;
  std::string src(bytes, 'x'), dst(bytes, '\0');
  // The 16 trials together copy about 256 MiB, with at least 16 copies in each: 64 KiB gives 256
  // copies per trial, 1 MiB gives 16. The inner max avoids dividing by zero for an empty input.
  const size_t reps = std::max<size_t>(16, (size_t{256} << 20) / std::max<size_t>(bytes, 1) / 16);
  double best = 1e9;
  for (int trial = 0; trial < 16; ++trial) {  // the first trial only warms up
    auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < reps; ++i) {
      std::memcpy(dst.data(), src.data(), bytes);
      // Makes the compiler treat each copy as observed; otherwise repeated identical copies could
      // be dropped.
      benchmark::ClobberMemory();
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    if (trial > 0) best = std::min(best, took.count() / static_cast<double>(reps));
  }
  benchmark::DoNotOptimize(dst.data());
  return it->second = best;
}

void againstMemcpy(benchmark::State& state, size_t bytes, const char* what) {
  // Uses the iteration count, so it must be called after the timed loop. If memcpy takes 1 ms and
  // an iteration 4 ms, x_memcpy is 0.25.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  // Rate counters divide by the elapsed time: memcpy time per iteration over ours.
  state.counters["x_memcpy"] =
      benchmark::Counter(memcpySeconds(bytes), benchmark::Counter::kIsIterationInvariantRate);
  label(state, what);
}

// Takes the place of perValue for the format benchmarks: it reports the same ns/value counter from
// the bitmap's own cardinality, beside the cost per container.
void perContainer(benchmark::State& state, const Bitmap& b) {
  state.counters["containers"] = static_cast<double>(b.highlowcontainer.size());
  state.counters["ns/container"] = benchmark::Counter(
      static_cast<double>(b.highlowcontainer.size()) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["ns/value"] = benchmark::Counter(
      static_cast<double>(b.GetCardinality()) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WriteTo(benchmark::State& state) {
  const auto& d = data(state.range(0), state.range(1));
  const std::string& bytes = serialized(state.range(0), state.range(1));
  stringWriter w;
  // Reserved up front so that growing the string is not timed; each iteration then clears it and
  // writes again.
  w.out.reserve(bytes.size());
  for (auto _ : state) {
    w.out.clear();
    benchmark::DoNotOptimize(d.ra.WriteTo(w).value);
    benchmark::DoNotOptimize(w.out.data());
  }
  // Checks the output of the last iteration against ToBytes, outside the timing. A mismatch marks
  // the benchmark as failed.
  if (w.out != bytes) state.SkipWithError("WriteTo wrote other bytes");
  perContainer(state, d.ra);
  againstMemcpy(state, bytes.size(), "WriteTo");
}
BENCHMARK(BM_WriteTo) SHAPES;
BENCHMARK(BM_WriteTo) SHAPES_BIG;

void BM_ReadFrom(benchmark::State& state) {
  const std::string& bytes = serialized(state.range(0), state.range(1));
  // One bitmap takes every read, so after the first iteration the load goes over a bitmap that is
  // already filled.
  Bitmap b;
  for (auto _ : state) {
    // A new reader for each iteration, so that every load starts at the first byte.
    viewReader r(bytes);
    benchmark::DoNotOptimize(b.ReadFrom(r).value);
  }
  // Compares the number of values only, not the values themselves.
  if (b.GetCardinality() != data(state.range(0), state.range(1)).a.size()) {
    state.SkipWithError("ReadFrom loaded another set");
  }
  perContainer(state, b);
  againstMemcpy(state, bytes.size(), "ReadFrom");
}
BENCHMARK(BM_ReadFrom) SHAPES;
BENCHMARK(BM_ReadFrom) SHAPES_BIG;

void BM_FromBuffer(benchmark::State& state) {
  // The bytes belong to a static cache and outlive b, which matters if the bitmap keeps pointing
  // into the buffer.
  const std::string& bytes = serialized(state.range(0), state.range(1));
  Bitmap b;
  for (auto _ : state) benchmark::DoNotOptimize(b.FromBuffer(bytes).value);
  if (b.GetCardinality() != data(state.range(0), state.range(1)).a.size()) {
    state.SkipWithError("FromBuffer loaded another set");
  }
  perContainer(state, b);
  againstMemcpy(state, bytes.size(), "FromBuffer");
}
BENCHMARK(BM_FromBuffer) SHAPES;
BENCHMARK(BM_FromBuffer) SHAPES_BIG;

}  // namespace
}  // namespace rivezara::roaring

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();

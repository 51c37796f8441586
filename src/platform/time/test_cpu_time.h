// Thread CPU time for tests that compare the cost of two input sizes: a busy machine that
// holds the test back, or runs other work on its core, does not inflate it.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace rivezara::time {

inline std::chrono::nanoseconds ThreadCPUTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// The least thread CPU time that one of `runs` calls of `f` took.
template <class F>
std::chrono::nanoseconds FastestRun(int runs, F&& f) {
  auto best = std::chrono::nanoseconds::max();
  for (int run = 0; run < runs; ++run) {
    const auto start = ThreadCPUTime();
    f();
    best = std::min(best, ThreadCPUTime() - start);
  }
  return best;
}

// The least thread CPU times of `runs` calls each of `a` and `b`, called in turn: a burst of
// load on the machine's shared caches, which slows this thread's own work too, then meets
// both rather than only one. The form for comparing the cost of two input sizes.
template <class A, class B>
std::pair<std::chrono::nanoseconds, std::chrono::nanoseconds> FastestRunsInTurn(int runs, A&& a,
                                                                                B&& b) {
  auto best_a = std::chrono::nanoseconds::max();
  auto best_b = best_a;
  for (int run = 0; run < runs; ++run) {
    best_a = std::min(best_a, FastestRun(1, a));
    best_b = std::min(best_b, FastestRun(1, b));
  }
  return {best_a, best_b};
}

}  // namespace rivezara::time

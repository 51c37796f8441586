// Thread CPU time for tests that compare the cost of two input sizes: a busy machine that
// holds the test back, or runs other work on its core, does not inflate it.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>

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

}  // namespace rivezara::time

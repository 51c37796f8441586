// A seam for the tests of code that starts threads: StartThread fails as it does when the
// system has no room for another thread.
#pragma once

namespace rivezara::sync::testing {

// While it lives, every StartThread of the process after the first `succeed` fails as when the
// system has no room for another thread ("Resource temporarily unavailable"). One at a time.
class FailThreadStarts {
 public:
  explicit FailThreadStarts(int succeed = 0);
  ~FailThreadStarts();
  FailThreadStarts(const FailThreadStarts&) = delete;
  FailThreadStarts& operator=(const FailThreadStarts&) = delete;

  // The starts that failed so far.
  int failed() const;
};

}  // namespace rivezara::sync::testing

/*
 * Builds the error of a failed thread start and lets a test force such failures through
 * process-wide counters, which StartThread consults before it creates a thread.
 */
#include "platform/sync/thread.h"

#include <atomic>

#include "platform/sync/thread_testing.h"

namespace rivezara::sync {
namespace {

// Starts still allowed while a test fails them; below zero: no test does.
std::atomic<int> allowed{-1};
std::atomic<int> failures{0};

}  // namespace

namespace internal {

errors::Error StartFailure(std::string_view what, std::error_code code) {
  return errors::Errorf("start {}: {}", what, code.message());
}

errors::Error InjectedStartFailure(std::string_view what) {
  int n = allowed.load(std::memory_order_relaxed);
  // A failed exchange reloads n, so two threads cannot take the same allowed start. From 1, one
  // start passes and the next finds 0 and fails; -1 skips the loop and passes.
  while (n > 0 && !allowed.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
  }
  if (n != 0) return errors::Error();
  failures.fetch_add(1, std::memory_order_relaxed);
  return StartFailure(what, std::make_error_code(std::errc::resource_unavailable_try_again));
}

}  // namespace internal

namespace testing {

FailThreadStarts::FailThreadStarts(int succeed) {
  failures.store(0);
  allowed.store(succeed < 0 ? 0 : succeed);
}

FailThreadStarts::~FailThreadStarts() { allowed.store(-1); }

int FailThreadStarts::failed() const { return failures.load(); }

}  // namespace testing

}  // namespace rivezara::sync

// Starting a thread without the exception std::thread throws when the system has no room
// for another one (too many threads, or no memory for the thread's stack).
#pragma once

#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/errors/result.h"

namespace rivezara::sync {

namespace internal {
// "start <what>: " and the system's text of `code`.
errors::Error StartFailure(std::string_view what, std::error_code code);
// The failure when a test made this start fail (thread_testing.h); otherwise none.
errors::Error InjectedStartFailure(std::string_view what);
}  // namespace internal

// Runs `f` on a new thread. When the system cannot start one, `f` is destroyed unrun and
// the error names `what` and the reason, as in "start compressing threads: Resource
// temporarily unavailable". The caller owns the thread and must join or detach it, as
// with std::thread.
template <class F>
errors::Result<std::thread> StartThread(std::string_view what, F&& f) {
  RZ_RETURN_IF_ERROR(internal::InjectedStartFailure(what));
  try {
    return std::thread(std::forward<F>(f));
  } catch (const std::system_error& e) {
    return internal::StartFailure(what, e.code());
  }
}

}  // namespace rivezara::sync

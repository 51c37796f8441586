// A seam for the tests of code that sizes its threads by sync::AllowedCores.
#pragma once

#include <functional>

namespace rivezara::sync::testing {

// Runs `f` on a thread of its own whose affinity mask is the first `n` cores of the
// caller's, and waits for it; the caller's mask stays as it is. False, with `f` not run,
// when the caller may run on fewer than `n` cores or the mask cannot be set.
bool RunOnCores(int n, const std::function<void()>& f);

}  // namespace rivezara::sync::testing

// How many cores a pool of threads that runs one per core should start.
#pragma once

#include <functional>

namespace rivezara::sync {

// The cores the calling thread may run on: the count of its affinity mask, which taskset, a
// container's cpuset or a CPU manager narrows (under Linux a thread's mask is its own; the
// threads of a process share the mask it started with unless one narrowed its own). Masks
// of any size are read, also on machines of more than 1024 CPUs. When the mask cannot be
// read, the cores of the machine; at least 1 in every case. Limits on CPU time (a cgroup's
// quota) do not count: they leave every core of the mask usable.
int AllowedCores();

namespace testing {

// Runs `f` on a thread of its own whose affinity mask is the first `n` cores of the
// caller's, and waits for it; the caller's mask stays as it is. False, with `f` not run,
// when the caller may run on fewer than `n` cores or the mask cannot be set.
bool RunOnCores(int n, const std::function<void()>& f);

}  // namespace testing

}  // namespace rivezara::sync

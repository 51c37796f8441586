// How many threads a pool that runs one per core should start.
#pragma once

namespace rivezara::sync {

// The cores the calling thread may run on: the count of its affinity mask, which taskset, a
// container's cpuset or a CPU manager narrows. Under Linux the mask is a thread's own, and a
// thread starts with the mask of the thread that started it, so a process's threads share
// the mask it was started with unless one narrows its own. Masks of any size are read, also
// on machines of more than 1024 CPUs; when the mask cannot be read, the cores of the machine.
// At least 1 in every case. A cgroup's quota of CPU time does not count: it leaves every
// core of the mask usable. Any thread may call it; each call reads the mask afresh (one
// system call), so size a pool with it once, not each task.
int AllowedCores();

}  // namespace rivezara::sync

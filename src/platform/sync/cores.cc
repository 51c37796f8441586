#include "platform/sync/cores.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>

#include "platform/sync/cores_testing.h"

namespace rivezara::sync {
namespace {

struct FreeSet {
  void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};

// An affinity mask of `cpus` bits, allocated as the kernel's may be wider than cpu_set_t.
struct Mask {
  std::unique_ptr<cpu_set_t, FreeSet> set;
  size_t bytes = 0;
  int cpus = 0;

  explicit Mask(int n) : set(CPU_ALLOC(n)), bytes(CPU_ALLOC_SIZE(n)), cpus(n) {
    if (set) CPU_ZERO_S(bytes, set.get());
  }
};

// The kernel refuses a buffer narrower than its own mask; past this many CPUs no machine
// is built, and the machine's count serves.
constexpr int kMostCpus = 1 << 20;

// The calling thread's mask, read into a buffer doubled until the kernel's mask fits.
std::optional<Mask> ReadMask() {
  for (int cpus = CPU_SETSIZE; cpus <= kMostCpus; cpus *= 2) {
    Mask m(cpus);
    if (!m.set) return std::nullopt;
    if (sched_getaffinity(0, m.bytes, m.set.get()) == 0) return m;
    if (errno != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

int AllowedCores() {
  if (std::optional<Mask> m = ReadMask()) {
    if (int n = CPU_COUNT_S(m->bytes, m->set.get()); n > 0) return n;
  }
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

namespace testing {

bool RunOnCores(int n, const std::function<void()>& f) {
  std::optional<Mask> mine = ReadMask();
  if (!mine || CPU_COUNT_S(mine->bytes, mine->set.get()) < n) return false;
  Mask narrow(mine->cpus);
  if (!narrow.set) return false;
  for (int cpu = 0, kept = 0; kept < n; ++cpu) {
    if (!CPU_ISSET_S(cpu, mine->bytes, mine->set.get())) continue;
    CPU_SET_S(cpu, narrow.bytes, narrow.set.get());
    ++kept;
  }
  bool ran = false;
  std::thread([&] {
    if (sched_setaffinity(0, narrow.bytes, narrow.set.get()) != 0) return;
    f();
    ran = true;
  }).join();
  return ran;
}

}  // namespace testing

}  // namespace rivezara::sync

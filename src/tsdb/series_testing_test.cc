/*
 * Builds series data for tests and stands in for write and munmap so that tests can make them
 * fail. A FailWrites or FailUnmaps object arms process-wide state when constructed and disarms it
 * when destroyed, and the wrappers consult that state before calling the real function. Since the
 * state is shared, a second FailWrites replaces the settings of the first.
 */
#include "tsdb/series_testing_test.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "fmt/format.h"

extern "C" ssize_t __real_write(int fd, const void* buf, size_t n);
extern "C" int __real_munmap(void* addr, size_t n);

namespace rivezara::tsdb::testing {
namespace {

struct Faults {
  std::mutex mu;
  bool armed = false;
  std::string dir;
  int okWrites = 0;
  bool partial = false;
  int failed = 0;
};
Faults& faults() {
  static Faults f;
  return f;
}

std::atomic<bool> unmapsArmed{false};
std::atomic<int> unmapsFailed{0};

// Looks up the file's path through /proc. readlink writes no terminating zero, so the view takes
// its length from n; a failed lookup counts as outside the directory.
bool under(int fd, const std::string& dir) {
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target);
  return n > 0 && std::string_view(target, n).starts_with(dir);
}

}  // namespace

std::string Key(uint64_t n) {
  const std::string host = fmt::format("h{}", n), rack = fmt::format("r{}", n % 7);
  return models::AppendSeriesKey("cpu", models::Tags({{"host", host}, {"rack", rack}}));
}

std::string AliasingName() {
  using namespace std::literals;
  // The s suffix keeps the embedded zero bytes, where a plain C string would end at the first.
  std::string name = "cpu"s +
                     "\x02"
                     "\x00\x04"
                     "host"
                     "\x00\x06"
                     "secret"
                     "\x00\x00\xff\xee"s;
  name.resize(65539, 'x');
  return name;
}

NamedSeries Named(const std::vector<uint64_t>& ns) {
  NamedSeries s;
  s.hosts.reserve(ns.size());
  s.racks.reserve(ns.size());
  for (uint64_t n : ns) {
    s.hosts.push_back(fmt::format("h{}", n));
    s.racks.push_back(fmt::format("r{}", n % 7));
  }
  // A second pass, because hosts and racks have stopped growing by now and no string that a tag
  // may view moves.
  for (size_t i = 0; i < ns.size(); ++i) {
    s.names.push_back("cpu");
    s.tags.emplace_back(std::vector<models::Tag>{{"host", s.hosts[i]}, {"rack", s.racks[i]}});
  }
  return s;
}

FailWrites::FailWrites(std::string dir, int okWrites, bool partial) {
  Faults& f = faults();
  std::lock_guard lock(f.mu);
  f.armed = true;
  f.failed = 0;
  f.dir = std::move(dir);
  f.okWrites = okWrites;
  f.partial = partial;
}

FailWrites::~FailWrites() {
  std::lock_guard lock(faults().mu);
  faults().armed = false;
}

int FailWrites::Failed() const {
  std::lock_guard lock(faults().mu);
  return faults().failed;
}

FailUnmaps::FailUnmaps() {
  // Reset before arming, so that a refusal on another thread is not wiped from the count.
  unmapsFailed = 0;
  unmapsArmed = true;
}
FailUnmaps::~FailUnmaps() { unmapsArmed = false; }
int FailUnmaps::Failed() const { return unmapsFailed; }

}  // namespace rivezara::tsdb::testing

extern "C" ssize_t __wrap_write(int fd, const void* buf, size_t n) {
  using namespace rivezara::tsdb::testing;
  auto& f = faults();
  {
    std::lock_guard lock(f.mu);
    if (f.armed && under(fd, f.dir)) {
      if (f.okWrites > 0) {
        --f.okWrites;
      } else if (f.partial && n > 1) {
        f.partial = false;  // the rest of this write fails next
        return __real_write(fd, buf, n / 2);
      } else {
        ++f.failed;
        errno = EIO;
        return -1;
      }
    }
  }
  return __real_write(fd, buf, n);
}

extern "C" int __wrap_munmap(void* addr, size_t n) {
  using namespace rivezara::tsdb::testing;
  if (unmapsArmed) {
    ++unmapsFailed;
    errno = EINVAL;
    return -1;
  }
  return __real_munmap(addr, n);
}

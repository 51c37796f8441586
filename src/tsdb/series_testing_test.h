// What the series tests share: series keys made from a number, and the file layer's fault
// seams. The test binary is linked with --wrap=write and --wrap=munmap, so every write(2)
// of the code under test passes through FailWrites, which can make writes to files under
// one directory fail (after letting some succeed, and after writing part of the failing
// one), and every munmap(2) through FailUnmaps.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "models/series_key.h"

namespace rivezara::tsdb::testing {

// The key of measurement "cpu" with tags host=h<n> and rack=r<n % 7>.
std::string Key(uint64_t n);
// The same series as a name and tags; the strings live as long as the list.
struct NamedSeries {
  std::vector<std::string> hosts, racks;
  std::vector<std::string_view> names;
  std::vector<models::Tags> tags;
};
NamedSeries Named(const std::vector<uint64_t>& ns);
// A 65,539-byte measurement name that keeps only 3 in its 16-bit length field, so that its
// encoded key reads back as cpu,host=secret: written naively, it would alias that series.
std::string AliasingName();

// While alive, writes to files whose path starts with `dir` fail with EIO once `okWrites`
// of them went through; the failing write first writes half of its bytes when `partial`.
class FailWrites {
 public:
  FailWrites(std::string dir, int okWrites, bool partial = false);
  ~FailWrites();
  FailWrites(const FailWrites&) = delete;
  FailWrites& operator=(const FailWrites&) = delete;
  int Failed() const;  // writes refused so far
};

// While alive, every munmap fails with EINVAL and leaves its mapping in place.
class FailUnmaps {
 public:
  FailUnmaps();
  ~FailUnmaps();
  FailUnmaps(const FailUnmaps&) = delete;
  FailUnmaps& operator=(const FailUnmaps&) = delete;
  int Failed() const;  // unmaps refused so far
};

}  // namespace rivezara::tsdb::testing

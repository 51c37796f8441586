// What the fuzz targets share: property checks that stop the process (libFuzzer reports
// the input as a crash), a reader that hands out its bytes in uneven pieces, and a writer
// that drops what it is given.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "platform/errors/result.h"
#include "platform/io/io.h"

namespace rivezara::fuzz {

// Stops the process when a property of a decoded value does not hold.
inline void Check(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// The input as a string view.
inline std::string_view Bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Serves `data` in pieces whose sizes follow `pattern` (a byte per piece, cycling; 0 counts
// as 1), so that decoders see reads that stop anywhere. Returns 0 at the end.
class PieceReader : public io::Reader {
 public:
  PieceReader(std::string_view data, uint8_t pattern) : rest_(data), pattern_(pattern) {}

  errors::Result<size_t> Read(std::span<char> buf) override {
    if (rest_.empty() || buf.empty()) return size_t{0};
    // Pieces of 1 to 8 bytes, or the whole request when the pattern's bit says so.
    const unsigned bit = step_++ % 8;
    size_t n = (pattern_ >> bit) & 1 ? buf.size() : 1 + (step_ * 5 + pattern_) % 8;
    n = std::min({n, buf.size(), rest_.size()});
    rest_.copy(buf.data(), n);
    rest_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view rest_;
  uint8_t pattern_;
  unsigned step_ = 0;
};

class DiscardWriter : public io::Writer {
 public:
  errors::Error Write(std::string_view) override { return errors::Error(); }
};

}  // namespace rivezara::fuzz

// Test sinks and sources: a reader that hands out small chunks, one that never ends, a
// writer that refuses writes beyond a budget and one that takes what fits of such a write.
#pragma once

#include <algorithm>
#include <string>

#include "platform/io/adapters.h"

namespace rivezara::io {

inline const Error kBroken = Error::New("broken pipe");

// Hands out at most `chunk` bytes per read, then fails with `end` (or ends cleanly).
class ChunkReader : public Reader {
 public:
  ChunkReader(std::string data, size_t chunk, Error end = Error())
      : data_(std::move(data)), chunk_(chunk), end_(std::move(end)) {}
  Result<size_t> Read(std::span<char> buf) override {
    ++reads;
    if (pos_ == data_.size()) {
      if (end_) return end_;
      return size_t{0};
    }
    size_t n = std::min({buf.size(), chunk_, data_.size() - pos_});
    data_.copy(buf.data(), n, pos_);
    pos_ += n;
    return n;
  }
  int reads = 0;

 private:
  std::string data_;
  size_t pos_ = 0;
  size_t chunk_;
  Error end_;
};

// Zero bytes as /dev/zero gives them, counted. Past `cap` bytes it fails with kBroken, so
// that code which reads without end fails its test instead of filling the memory.
class ZeroReader : public Reader {
 public:
  explicit ZeroReader(size_t cap = size_t{256} << 20) : cap_(cap) {}
  Result<size_t> Read(std::span<char> buf) override {
    if (handed >= cap_) return kBroken;
    const size_t n = std::min(buf.size(), cap_ - handed);
    std::fill_n(buf.data(), n, '\0');
    handed += n;
    return n;
  }
  size_t handed = 0;

 private:
  size_t cap_;
};

class FailingWriter : public Writer {
 public:
  explicit FailingWriter(size_t accept) : accept_(accept) {}
  Error Write(std::string_view data) override {
    ++writes;
    if (data.size() > accept_) return kBroken;
    accept_ -= data.size();
    got.append(data);
    return Error();
  }
  std::string got;
  int writes = 0;

 private:
  size_t accept_;
};

// Accepts the first `accept` bytes written to it, then fails: the write that crosses the
// budget is taken in part, as a file does that fills its disk.
class ShortWriter : public Writer, public PartialWriter {
 public:
  explicit ShortWriter(size_t accept) : accept_(accept) {}
  Error Write(std::string_view data) override { return WriteCounted(data).err; }
  Written WriteCounted(std::string_view data) override {
    size_t n = std::min(data.size(), accept_);
    got.append(data.substr(0, n));
    accept_ -= n;
    return {n, n < data.size() ? kBroken : Error()};
  }
  std::string got;

 private:
  size_t accept_;
};

}  // namespace rivezara::io

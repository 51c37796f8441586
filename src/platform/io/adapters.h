// Readers and writers over memory, and a writer that counts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/io/io.h"

namespace rivezara::io {

// Reads the bytes of a text it does not own.
class StringReader : public Reader {
 public:
  explicit StringReader(std::string_view data) : rest_(data) {}
  Result<size_t> Read(std::span<char> buf) override;
  size_t Remaining() const { return rest_.size(); }

 private:
  std::string_view rest_;
};

// Appends every write to a text it owns.
class StringWriter : public Writer {
 public:
  Error Write(std::string_view data) override;
  const std::string& str() const { return data_; }

 private:
  std::string data_;
};

// What one write got done: the bytes the sink accepted, and why it stopped when it failed.
struct Written {
  size_t n = 0;
  Error err;
};

// A writer that can fail part-way through a write and tell how much of it got in (a file
// that fills its disk, say). Its Write answers the same error as WriteCounted.
class PartialWriter {
 public:
  virtual ~PartialWriter() = default;
  virtual Written WriteCounted(std::string_view data) = 0;
};

// Writes data to w: w's own count when w is a PartialWriter, else all of data or, when the
// write fails, none of it.
Written WriteCounted(Writer& w, std::string_view data);

// Passes writes to an inner writer and counts in Total the bytes it accepted, those of a
// write that failed part-way included. Its writes answer the inner writer's count and
// error unchanged.
class CountingWriter : public Writer, public PartialWriter {
 public:
  explicit CountingWriter(Writer& inner) : inner_(inner) {}
  // A copy would count the same stream twice. To count in front of another counting
  // writer, pass it as a Writer&.
  CountingWriter(const CountingWriter&) = delete;
  CountingWriter& operator=(const CountingWriter&) = delete;
  Error Write(std::string_view data) override { return WriteCounted(data).err; }
  Written WriteCounted(std::string_view data) override;

  int64_t Total = 0;

 private:
  Writer& inner_;
};

}  // namespace rivezara::io

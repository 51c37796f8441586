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

// Passes writes to an inner writer and counts the bytes it accepted.
class CountingWriter : public Writer {
 public:
  explicit CountingWriter(Writer& inner) : inner_(inner) {}
  Error Write(std::string_view data) override;
  int64_t Total() const { return total_; }

 private:
  Writer& inner_;
  int64_t total_ = 0;
};

}  // namespace rivezara::io

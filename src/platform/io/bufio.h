// Buffered reading and writing over the byte-stream interfaces.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/io/io.h"

namespace rivezara::io {

inline constexpr size_t kDefaultBufferSize = 4096;

// "line too long": ReadString found no delimiter within its limit.
extern const Error ErrLineTooLong;

// Reads from an inner reader through a buffer. Reads as large as the buffer go straight to
// the inner reader once the buffer is empty.
class BufferedReader : public Reader {
 public:
  explicit BufferedReader(Reader& inner, size_t size = kDefaultBufferSize);

  Result<size_t> Read(std::span<char> buf) override;

  // The next byte, or ErrEOF at the end of the stream.
  Result<char> ReadByte();

  // Appends to `out` everything up to and including the first `delim`. Returns no error
  // when the delimiter was found, ErrEOF when the stream ended first and the inner
  // reader's error when reading failed; in both cases `out` keeps what was read before.
  // No more than `limit` bytes are taken: when that many came without the delimiter it
  // returns ErrLineTooLong, and the rest of the line stays unread.
  Error ReadString(char delim, std::string& out, size_t limit = std::string::npos);

  // Bytes held in the buffer and not yet returned.
  size_t Buffered() const { return end_ - start_; }

 private:
  // Refills the empty buffer: false with `err_` set when nothing could be read.
  bool Fill();
  Error TakeError();

  Reader& inner_;
  std::vector<char> buf_;
  size_t start_ = 0;
  size_t end_ = 0;
  Error err_;
};

// Collects writes in a buffer and passes them on when it is full or on Flush. The first
// failure of the inner writer is kept and returned by every later Write and Flush.
class BufferedWriter : public Writer {
 public:
  explicit BufferedWriter(Writer& inner, size_t size = kDefaultBufferSize);

  Error Write(std::string_view data) override;
  Error Flush();

  size_t Buffered() const { return used_; }

 private:
  Writer& inner_;
  std::vector<char> buf_;
  size_t used_ = 0;
  Error err_;
};

}  // namespace rivezara::io

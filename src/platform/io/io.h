// Byte-stream interfaces shared by files, connections, compressors and the transport.
//
// Read fills at most buf.size() bytes and returns how many it read: at least one when
// buf is not empty, or 0 at the end of the stream. Write writes all of data or fails.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/errors/result.h"

namespace rivezara::io {

using errors::Error;
using errors::Result;

// "EOF": the stream ended where a caller could not go on (for example a frame header).
extern const Error ErrEOF;
// "unexpected EOF": the stream ended in the middle of something.
extern const Error ErrUnexpectedEOF;
// "io: read/write on closed pipe".
extern const Error ErrClosedPipe;

class Reader {
 public:
  virtual ~Reader() = default;
  virtual Result<size_t> Read(std::span<char> buf) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  virtual Error Write(std::string_view data) = 0;
};

class Closer {
 public:
  virtual ~Closer() = default;
  virtual Error Close() = 0;
};

class ReadWriter : public virtual Reader, public virtual Writer {};
class ReadCloser : public virtual Reader, public virtual Closer {};
class WriteCloser : public virtual Writer, public virtual Closer {};
class ReadWriteCloser : public virtual Reader, public virtual Writer, public virtual Closer {};

}  // namespace rivezara::io

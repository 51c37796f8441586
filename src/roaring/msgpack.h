// MessagePack encoding and decoding for the bitmap's MessagePack form.
//
// The writer emits the smallest encodings (fixmap headers, fixstr keys, unsigned values
// as fixint/uint8..64, signed values non-negative as fixint/int16/int32/int64 and
// negative as negative fixint/int8..int64). The reader accepts every header size, str or
// bin keys, and only the encodings of the expected kind: a signed encoding where an
// unsigned value is expected, or the reverse, is a type error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/result.h"
#include "platform/io/io.h"

namespace rivezara::roaring {

// Writes values to bytes in memory, or through a buffer of 2048 bytes to a stream. Over a
// stream the buffer goes out when the next value would not fit in it and on flush; an
// encoded value longer than the buffer goes out on its own after it. The first failure of
// the stream is kept: later writes are dropped, and err() and flush() answer it. Bytes
// still buffered when the writer is destroyed are lost, so a caller flushes first.
class msgWriter {
 public:
  static constexpr size_t bufferSize = 2048;

  // Appends to out; never fails.
  explicit msgWriter(std::string& out) : out_(&out) {}
  explicit msgWriter(io::Writer& stream);
  msgWriter(const msgWriter&) = delete;
  msgWriter& operator=(const msgWriter&) = delete;

  void mapHeader(uint32_t n);
  void arrayHeader(uint32_t n);
  void key(std::string_view k);
  void uint(uint64_t v);
  void sint(int64_t v);
  void boolean(bool v) { put(static_cast<char>(v ? 0xc3 : 0xc2)); }
  void nil() { put(static_cast<char>(0xc0)); }
  void raw(std::string_view encoded);

  const errors::Error& err() const { return err_; }
  errors::Error flush();

 private:
  void put(char b) { put(std::string_view(&b, 1)); }
  void put(std::string_view bytes);
  void be(uint8_t prefix, uint64_t v, int bytes);

  std::string* out_ = nullptr;  // in memory
  io::Writer* stream_ = nullptr;
  std::string buf_;  // what waits for the stream
  errors::Error err_;
};

// Reads values from bytes in memory, or from a stream it pulls from as it goes (then
// holding only what the current value needs).
class msgReader {
 public:
  explicit msgReader(std::string_view data) : buf_(data) {}
  explicit msgReader(io::Reader& stream) : stream_(&stream) {}

  errors::Result<uint32_t> mapHeader();
  errors::Result<uint32_t> arrayHeader();
  // The next map key, valid until the next read; keys longer than any field name are
  // consumed and answered as the empty view (they match no field).
  errors::Result<std::string_view> key();
  errors::Result<uint64_t> uint(uint64_t max);
  errors::Result<int64_t> sint();
  errors::Result<bool> boolean();
  // True (and consumed) when the next value is nil.
  errors::Result<bool> nilNext();
  errors::Error skip();
  // Appends the bytes of the next whole value to out.
  errors::Error appendValue(std::string& out);
  // The bytes not yet read, when reading from memory.
  std::string_view rest() const { return std::string_view(buf_).substr(pos_); }

 private:
  errors::Error ensure(size_t n);
  errors::Result<uint8_t> byte();
  errors::Result<uint64_t> be(int bytes);
  // Consumes n bytes, appending them to out when given.
  errors::Error take(uint64_t n, std::string* out);
  // Reads one value, counting the values it contains into *more.
  errors::Error skipOne(std::string* out, uint64_t* more);

  io::Reader* stream_ = nullptr;
  size_t keep_ = std::string::npos;  // a refill keeps the bytes from here on
  std::string own_;
  std::string_view buf_;
  size_t pos_ = 0;
};

}  // namespace rivezara::roaring

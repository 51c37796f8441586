// The snappy framing format over a byte stream: a stream identifier chunk, then chunks of
// a type byte, a 3-byte little-endian length, the masked CRC-32C of the uncompressed data
// and the data (type 0x00 snappy-compressed, 0x01 stored).
#pragma once

#include <string>

#include "platform/io/io.h"

namespace rivezara::roaring {

class framedWriter final : public io::Writer {
 public:
  explicit framedWriter(io::Writer& out) : out_(out) {}
  // Cuts data into blocks of at most 65536 bytes, each sent compressed when that saves
  // at least an eighth, else stored.
  errors::Error Write(std::string_view data) override;

 private:
  io::Writer& out_;
  bool started_ = false;
  std::string chunk_;
};

// Reads the uncompressed contents. Checks the identifier and every checksum, refuses
// reserved unskippable chunks, and bounds every chunk before allocating for it.
class framedReader final : public io::Reader {
 public:
  explicit framedReader(io::Reader& in) : in_(in) {}
  errors::Result<size_t> Read(std::span<char> buf) override;

 private:
  errors::Error nextChunk();  // fills data_, or leaves it empty at the end of the stream

  io::Reader& in_;
  bool started_ = false;
  bool done_ = false;
  std::string data_;
  size_t pos_ = 0;
  std::string raw_;
};

}  // namespace rivezara::roaring

// A streaming gzip reader: decompresses every member of its input in turn and checks each
// member's trailer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gzip/gzip.h"

namespace rivezara::gzip {

class Reader : public io::ReadCloser {
 public:
  explicit Reader(io::Reader& in);
  ~Reader() override;

  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Returns 0 after the last member. Input that holds no member at all gives ErrEOF;
  // input that is not gzip ErrHeader; damaged data ErrCorrupt; a trailer that does not
  // match ErrChecksum; input that ends inside a member io::ErrUnexpectedEOF. A failure is
  // returned again by every later call.
  Result<size_t> Read(std::span<char> buf) override;

  // Releases the decompressor; the underlying reader is not closed.
  Error Close() override;

 private:
  enum class State { kHeader, kBody, kTrailer, kEnd };
  struct Inflater;

  // Makes at least one input byte available: false at the end of the input.
  Result<bool> Fill();
  Result<unsigned char> NextByte();
  Error ReadHeader();
  Error ReadTrailer();
  Result<size_t> Inflate(std::span<char> buf);

  io::Reader& in_;
  std::vector<unsigned char> buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  std::unique_ptr<Inflater> inflater_;
  State state_ = State::kHeader;
  bool first_member_ = true;
  uint32_t crc_ = 0;
  uint32_t size_ = 0;
  uint64_t offset_ = 0;  // compressed bytes consumed, for error texts
  Error err_;
};

}  // namespace rivezara::gzip

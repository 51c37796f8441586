// A streaming gzip reader: decompresses every member of its input in turn and checks each
// member's trailer.
//
// It holds a 64 KiB input buffer and zlib's inflate state (about 40 KiB once it has
// decoded a member), made once; Reset moves it to another input without making them again.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gzip/gzip.h"

namespace rivezara::gzip {

class Reader : public io::ReadCloser {
 public:
  // `in` is borrowed until Reset or the reader's end.
  explicit Reader(io::Reader& in);
  // A reader without input, which reads as an empty one (ErrEOF) until Reset.
  Reader();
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

  // Reads `in` from here on, as a new Reader on it would, keeping the buffer and the
  // decompressor (made again after Close). Input the last stream left unread is dropped;
  // nothing of it, nor its failure, reaches the new one.
  void Reset(io::Reader& in);

 private:
  enum class State { kHeader, kBody, kTrailer, kEnd };
  struct Inflater;

  // Makes at least one input byte available: false at the end of the input.
  Result<bool> Fill();
  Result<unsigned char> NextByte();
  Error ReadHeader();
  Error ReadTrailer();
  Result<size_t> Inflate(std::span<char> buf);

  io::Reader* in_;
  std::unique_ptr<unsigned char[]> buf_;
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

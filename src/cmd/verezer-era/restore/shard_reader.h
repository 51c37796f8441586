// The uncompressed bytes of one shard file as a restore uploads them.
//
// A data node takes an upload as complete once it has the announced number of bytes, so
// nothing it receives may come from a file that is found damaged afterwards. The reader
// gives exactly the manifest's size and holds the last bytes back (kHeldBack, or all of a
// smaller shard) until the decompressor has reached the end of the file and checked its
// trailer, and the length has been found equal to the manifest's. On any failure the
// caller gets an error before the last byte, so the upload stays short.
//
// Its buffer (kHeldBack bytes for the held-back ones and as many to read past them) is made
// at the first shard that reaches its tail and kept for the shards that Reset brings.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/errors/result.h"
#include "platform/io/io.h"

namespace rivezara::cmd::verezer_era::restore {

class ShardReader : public io::Reader {
 public:
  static constexpr int64_t kHeldBack = 64 * 1024;

  // `decompressed` is the shard file's decompressor, borrowed for the reader's life;
  // `size` the manifest's size, not negative.
  ShardReader(io::Reader& decompressed, int64_t size);

  // Begins another shard of `size` bytes, which `decompressed` now gives (the caller has put
  // it on the shard's file), as a new ShardReader would, keeping the buffer.
  void Reset(int64_t size);

  // Bytes of the shard, then 0 after exactly `size` of them. A damaged file or a length
  // other than `size` fails, and every later call fails the same way.
  errors::Result<size_t> Read(std::span<char> buf) override;

  // The failure that ended reading: what the file is wrong with. Empty otherwise.
  const errors::Error& err() const { return err_; }

 private:
  errors::Error fail(errors::Error err);
  // Reads the held-back bytes, then on to the end of the file.
  errors::Error readTail();
  errors::Error lengthMismatch(int64_t actual) const;

  io::Reader& in_;
  int64_t size_;
  int64_t given_ = 0;  // bytes passed straight through
  // The held-back bytes (tail_len_ of them, once the whole file has been checked), then
  // room to read what follows them.
  std::unique_ptr<char[]> buf_;
  size_t tail_len_ = 0;
  size_t tail_pos_ = 0;
  bool checked_ = false;
  errors::Error err_;
};

}  // namespace rivezara::cmd::verezer_era::restore

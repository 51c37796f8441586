// What every upload of one restore run reads from and sends through, made once for the run:
// the shard file's decompressor with its thread, the ShardReader on it, and the buffer the
// upload copies through. Each upload used to make and zero-fill them afresh and start and
// join a thread, which cost a small shard far more than its bytes.
//
// The restore run owns it (Do makes it before changing the cluster, for all its uploads) on
// its own thread, one upload at a time. The decompressing thread starts with it (New fails
// with "start decompressing thread: ..." when it cannot) and is stopped and joined when it goes;
// between uploads the thread waits, holding no file. It keeps between uploads its buffers
// only, nothing of a shard's data or failure: the decompressor's chunks (4 x 256 KiB), its
// input buffer and inflate state (about 100 KiB), the ShardReader's 128 KiB and the copy
// buffer's 256 KiB, about 1.5 MiB in all, however many and however large the shards.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "cmd/verezer-era/restore/shard_reader.h"
#include "platform/gzip/read_ahead.h"

namespace rivezara::cmd::verezer_era::restore {

class UploadSource {
 public:
  static constexpr size_t kCopyBuffer = 256 * 1024;

  static errors::Result<std::unique_ptr<UploadSource>> New();
  UploadSource(const UploadSource&) = delete;
  UploadSource& operator=(const UploadSource&) = delete;

  // Begins a shard: `file` decompressed from where it stands, to be exactly the manifest's
  // `size` bytes. Until End, the decompressing thread may read `file`, which must stay
  // open and unmoved. The reader belongs to the source; it gives this shard until the
  // next Begin.
  ShardReader& Begin(io::Reader& file, int64_t size);
  // Ends the shard, read to its end or not: from here on the thread leaves the file alone,
  // and the caller may seek or close it. What the shard's reader found stays in its err().
  void End();

  // The buffer an upload copies through; its bytes are not cleared between uploads.
  std::span<char> CopyBuffer() { return {copy_.get(), kCopyBuffer}; }

 private:
  explicit UploadSource(std::unique_ptr<gzip::ReadAheadReader> gz);

  std::unique_ptr<gzip::ReadAheadReader> gz_;
  ShardReader shard_;
  std::unique_ptr<char[]> copy_;
};

}  // namespace rivezara::cmd::verezer_era::restore

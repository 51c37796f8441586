// A gzip writer that compresses on a pool of threads and still writes one standard member.
//
// Input is cut into blocks that are deflated independently, each primed with the last
// 32 KiB of the block before it as a dictionary so that compression barely suffers. Every
// block but the last ends with a sync flush, which ends the raw deflate data on a byte
// boundary without ending the stream, so the compressed blocks concatenate into one
// deflate stream; the last ends the stream. The CRC-32 of each block is taken as its bytes
// arrive and the block CRCs are joined in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/gzip/gzip.h"
#include "platform/gzip/workers.h"

namespace rivezara::gzip {

struct WriterOptions {
  // Of a Writer's own pool; a Writer on a shared pool compresses at the pool's level.
  int level = kDefaultLevel;
  // Uncompressed bytes per block. Larger blocks spend less on priming each block with
  // its dictionary; 512 KiB measured best against 128 KiB and 1 MiB.
  size_t block_size = 512 * 1024;
  // Compressing threads of a Writer's own pool; 0 means one per core the constructing thread
  // may run on (sync::AllowedCores). A Writer on a shared pool uses the pool's.
  int threads = 0;
  // Blocks read but not yet written out, which bounds memory; 0 means twice the threads.
  int max_in_flight = 0;
};

// Writes one member to `out`, which it does not own and which must outlive it; one thread
// at a time may use it. The output bytes depend only on the input, the level and the block
// size, not on the pool or its threads.
class Writer : public io::WriteCloser {
 public:
  // Compresses on a pool of its own of `options.threads` threads at `options.level`,
  // started here and stopped by Close or the destructor. When they cannot start, every
  // Write and Close fails with the pool's error and nothing is written.
  explicit Writer(io::Writer& out, WriterOptions options = {});
  // Compresses on `workers`, which must outlive it, at the pool's level and with its
  // threads; `options.level` and `options.threads` are not used.
  Writer(io::Writer& out, Workers& workers, WriterOptions options = {});
  // Without Close the member stays unfinished: blocks no thread has started are dropped
  // and those being compressed are waited for, so the pool stays usable.
  ~Writer() override;

  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Compresses `data`. The first failure of the underlying writer is returned by this and
  // every later call.
  Error Write(std::string_view data) override;

  // Compresses what is left, writes the trailer and hands the blocks back to the pool; a
  // pool of its own is stopped. It does not close the underlying writer.
  Error Close() override;

 private:
  using Block = Workers::Block;

  Writer(io::Writer& out, Result<std::unique_ptr<Workers>> own, Workers* shared,
         WriterOptions options);

  std::unique_ptr<Block> NewBlock();
  void Seal(bool last);
  // Writes out the finished blocks at the front of the queue, waiting for the front one
  // while more than `max_left` blocks are in flight.
  Error Drain(size_t max_left);
  // Takes the blocks back from the pool's threads and returns them to the pool.
  void Release();

  io::Writer& out_;
  std::unique_ptr<Workers> own_;
  Workers* const workers_;  // none when a pool of its own could not start
  const size_t block_size_;
  const size_t max_in_flight_;

  std::unique_ptr<Block> current_;
  std::vector<std::unique_ptr<Block>> spare_;
  std::deque<std::unique_ptr<Block>> in_flight_;  // in order
  std::condition_variable done_cv_;               // notified by the pool: a block is done
  uint32_t crc_ = 0;
  uint64_t size_ = 0;
  bool header_written_ = false;
  bool closed_ = false;
  Error err_;
};

}  // namespace rivezara::gzip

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
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gzip/gzip.h"

namespace rivezara::gzip {

struct WriterOptions {
  int level = kDefaultLevel;
  // Uncompressed bytes per block. Larger blocks spend less on priming each block with
  // its dictionary; 512 KiB measured best against 128 KiB and 1 MiB.
  size_t block_size = 512 * 1024;
  // Compressing threads; 0 means one per core.
  int threads = 0;
  // Blocks read but not yet written out, which bounds memory; 0 means twice the threads.
  int max_in_flight = 0;
};

class Writer : public io::WriteCloser {
 public:
  explicit Writer(io::Writer& out, WriterOptions options = {});
  // Stops and joins the workers; without Close the member stays unfinished.
  ~Writer() override;

  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Compresses `data`. The first failure of the underlying writer is returned by this and
  // every later call.
  Error Write(std::string_view data) override;

  // Compresses what is left, writes the trailer and stops the workers. It does not close
  // the underlying writer.
  Error Close() override;

 private:
  struct Block;

  void Seal(bool last);
  // Writes out the finished blocks at the front of the queue, waiting for the front one
  // while more than `max_left` blocks are in flight.
  Error Drain(size_t max_left);
  void Work();
  void Stop();

  io::Writer& out_;
  const WriterOptions options_;
  const size_t max_in_flight_;

  std::unique_ptr<Block> current_;
  std::vector<std::unique_ptr<Block>> spare_;
  uint32_t crc_ = 0;
  uint64_t size_ = 0;
  bool header_written_ = false;
  bool closed_ = false;
  Error err_;

  std::mutex mu_;
  std::condition_variable work_cv_;               // workers: a block to compress, or stop
  std::condition_variable done_cv_;               // owner: a block was compressed
  std::deque<std::unique_ptr<Block>> in_flight_;  // in order; guarded by mu_
  std::deque<Block*> todo_;                       // not yet taken by a worker; guarded
  bool stop_ = false;                             // guarded
  std::vector<std::thread> workers_;
};

}  // namespace rivezara::gzip

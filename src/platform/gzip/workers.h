// A pool of compressing threads for gzip::Writer, shared by any number of writers, so that
// a run writing many streams (a backup writes one per shard) starts its threads once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors/result.h"
#include "platform/gzip/gzip.h"

struct z_stream_s;

namespace rivezara::gzip {

class Writer;

// Start starts the threads, each with its own deflate state set up once at `level`; the
// destructor stops and joins them. The pool must outlive every Writer made with it:
// destroying it while a Writer on it is alive is an error.
//
// Writers on any number of threads may share one pool at once. Their blocks are compressed
// in the order they are handed in, whoever wrote them, and each writer is woken only for
// its own blocks.
//
// Besides its threads and their deflate states (about 256 KiB each), the pool keeps the
// blocks (input and output buffers, a little over 1 MiB each at the default block size)
// that finished writers hand back, at most twice the threads plus two, so that a run of
// streams reuses them rather than allocating new ones. A writer holds the blocks it takes
// until it is closed or destroyed.
class Workers {
 public:
  // `threads` 0 means one per core the calling thread may run on (sync::AllowedCores), not
  // per core of the machine. A level that zlib refuses fails every block written.
  // When a thread cannot start, those started are stopped and the error is "start
  // compressing threads: " and the system's reason.
  static Result<std::unique_ptr<Workers>> Start(int threads = 0, int level = kDefaultLevel);
  ~Workers();

  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  int threads() const { return static_cast<int>(threads_.size()); }

 private:
  friend class Writer;

  // A byte buffer that is not cleared when it grows: each byte is written before it is read.
  struct Buffer {
    std::unique_ptr<unsigned char[]> data;
    size_t size = 0;

    // Makes room for `n` bytes, keeping the first `keep`.
    void Reserve(size_t n, size_t keep = 0);
  };

  // A block of a stream: filled by its writer, compressed by a thread of the pool.
  struct Block {
    Buffer in;  // `dict` bytes of dictionary, then the block's data
    size_t dict = 0;
    size_t used = 0;  // dictionary and data
    bool last = false;
    uint32_t crc = 0;  // of the data
    // Filled by the thread that compresses it.
    Buffer out;
    size_t out_len = 0;
    std::string failure;
    // Guarded by the pool's mu_.
    bool done = false;
    std::condition_variable* waker = nullptr;  // its writer's, notified when done

    size_t DataLen() const { return used - dict; }
    // Readies it for another stream; its buffers stay.
    void Clear();
  };

  explicit Workers(size_t threads);

  // A kept block or a new one, with room for `size` input bytes.
  std::unique_ptr<Block> Take(size_t size);
  // Queues `b`; `waker` is notified under the pool's lock when it is done.
  void Submit(Block* b, std::condition_variable& waker);
  // Whether `b` is done, waiting for it first when `wait` is set.
  bool Await(const Block& b, bool wait);
  // Takes back the blocks of `blocks` that no thread has started and waits for the rest,
  // so that no thread touches them once this returns.
  void Withdraw(const std::deque<std::unique_ptr<Block>>& blocks);
  // Keeps as many of `blocks` as the limit allows; frees the rest.
  void Keep(std::vector<std::unique_ptr<Block>> blocks);

  // Compresses b's data, primed with its dictionary, into b.out; an error text of zlib on
  // failure.
  static std::string Deflate(z_stream_s& zs, Block& b);
  void Work(int level);

  const size_t keep_limit_;
  std::mutex mu_;
  std::condition_variable work_cv_;           // threads: a block to compress, or stop
  std::deque<Block*> todo_;                   // not yet taken by a thread; guarded by mu_
  std::vector<std::unique_ptr<Block>> kept_;  // guarded by mu_
  bool stop_ = false;                         // guarded by mu_
  std::vector<std::thread> threads_;
};

}  // namespace rivezara::gzip

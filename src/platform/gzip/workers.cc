/*
 * Passes blocks from writers to deflating threads and back through one queue guarded by mu_.
 * Submit queues a bare pointer; Work pops it, compresses with the lock released, then sets done
 * and wakes that block's waker, which Await and Withdraw wait on. The queue owns nothing, so a
 * submitted block must stay alive until one of those two has seen it done. Take and Keep recycle
 * blocks through kept_.
 */
#include "platform/gzip/workers.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/sync/cores.h"
#include "platform/sync/thread.h"

namespace rivezara::gzip {
namespace {

size_t ThreadCount(int threads) { return threads > 0 ? threads : sync::AllowedCores(); }

}  // namespace

void Workers::Buffer::Reserve(size_t n, size_t keep) {
  if (n <= size) return;
  auto grown = std::make_unique_for_overwrite<unsigned char[]>(n);
  if (keep > 0) std::memcpy(grown.get(), data.get(), keep);
  data = std::move(grown);
  size = n;
}

void Workers::Block::Clear() {
  dict = used = out_len = 0;
  last = false;
  crc = 0;
  failure.clear();
  done = false;
}

// Reserving here means push_back in Start cannot fail to allocate while holding a running thread,
// whose destruction unjoined would end the process.
Workers::Workers(size_t threads) : keep_limit_(2 * threads + 2) { threads_.reserve(threads); }

Result<std::unique_ptr<Workers>> Workers::Start(int threads, int level) {
  const size_t n = ThreadCount(threads);
  std::unique_ptr<Workers> w(new Workers(n));
  while (w->threads_.size() < n) {
    RZ_ASSIGN_OR_RETURN(
        std::thread t,
        sync::StartThread("compressing threads", [pool = w.get(), level] { pool->Work(level); }));
    w->threads_.push_back(std::move(t));
  }
  return w;
}

Workers::~Workers() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  work_cv_.notify_all();
  for (std::thread& t : threads_) t.join();
}

std::unique_ptr<Workers::Block> Workers::Take(size_t size) {
  std::unique_ptr<Block> b;
  {
    std::lock_guard lock(mu_);
    if (!kept_.empty()) {
      b = std::move(kept_.back());
      kept_.pop_back();
    }
  }
  if (!b) b = std::make_unique<Block>();
  b->in.Reserve(size);
  return b;
}

void Workers::Submit(Block* b, std::condition_variable& waker) {
  {
    std::lock_guard lock(mu_);
    b->waker = &waker;
    todo_.push_back(b);
  }
  work_cv_.notify_one();
}

bool Workers::Await(const Block& b, bool wait) {
  std::unique_lock lock(mu_);
  if (wait) b.waker->wait(lock, [&b] { return b.done; });
  return b.done;
}

void Workers::Withdraw(const std::deque<std::unique_ptr<Block>>& blocks) {
  std::unique_lock lock(mu_);
  for (const std::unique_ptr<Block>& b : blocks) {
    auto queued = std::find(todo_.begin(), todo_.end(), b.get());
    if (queued == todo_.end()) continue;
    todo_.erase(queued);
    // Marked done although it was never compressed, or the wait below would never end for it. The
    // lock is held through the whole search, so no thread can take a queued block in between.
    b->done = true;
  }
  for (const std::unique_ptr<Block>& b : blocks) b->waker->wait(lock, [&b] { return b->done; });
}

void Workers::Keep(std::vector<std::unique_ptr<Block>> blocks) {
  for (const std::unique_ptr<Block>& b : blocks) b->Clear();
  std::lock_guard lock(mu_);
  while (!blocks.empty() && kept_.size() < keep_limit_) {
    kept_.push_back(std::move(blocks.back()));
    blocks.pop_back();
  }
}

std::string Workers::Deflate(z_stream_s& zs, Block& b) {
  // Drops the history of the thread's previous block, which may belong to another stream, while
  // keeping the level and the allocations.
  if (deflateReset(&zs) != Z_OK) return "deflate reset failed";
  if (b.dict > 0 && deflateSetDictionary(&zs, b.in.data.get(), static_cast<uInt>(b.dict)) != Z_OK)
    return "deflate dictionary failed";
  // Room for the worst case plus the sync flush marker, so one call normally suffices.
  b.out.Reserve(deflateBound(&zs, b.DataLen()) + 16);
  zs.next_in = b.in.data.get() + b.dict;
  zs.avail_in = static_cast<uInt>(b.DataLen());
  b.out_len = 0;
  for (;;) {
    zs.next_out = b.out.data.get() + b.out_len;
    zs.avail_out = static_cast<uInt>(b.out.size - b.out_len);
    int rc = deflate(&zs, b.last ? Z_FINISH : Z_SYNC_FLUSH);
    b.out_len = b.out.size - zs.avail_out;
    if (rc == Z_STREAM_END) return "";
    if (rc != Z_OK && rc != Z_BUF_ERROR) return zs.msg != nullptr ? zs.msg : "deflate failed";
    // Space left over shows that the sync flush is complete. A full buffer may hide pending
    // output, so the loop goes on with twice the room.
    if (!b.last && zs.avail_out > 0 && zs.avail_in == 0) return "";
    if (zs.avail_out == 0) b.out.Reserve(b.out.size * 2, b.out_len);
  }
}

void Workers::Work(int level) {
  z_stream zs{};
  // A failed init does not end the thread: it goes on taking blocks and failing them, or their
  // writers would wait forever. Negative window bits give raw deflate, without a zlib header or
  // trailer.
  const bool ready =
      deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  std::unique_lock lock(mu_);
  for (;;) {
    work_cv_.wait(lock, [this] { return stop_ || !todo_.empty(); });
    if (stop_) break;
    Block* b = todo_.front();
    todo_.pop_front();
    lock.unlock();
    b->failure = ready ? Deflate(zs, *b) : "deflate init failed";
    lock.lock();
    b->done = true;
    // Under the lock: once it is released the writer may see the block done and go.
    b->waker->notify_one();
  }
  lock.unlock();
  if (ready) deflateEnd(&zs);
}

}  // namespace rivezara::gzip

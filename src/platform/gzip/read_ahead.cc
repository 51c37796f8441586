/*
 * One background thread inflates into a fixed pool of chunks while the caller copies out of them.
 * Chunk indices circulate from free_ to the thread, through filled_ to the caller, and back to
 * free_ once read. An index in neither queue belongs to the side that took it, so chunk contents
 * are accessed without mu_. Start hands reader_ over by setting busy_, and End takes it back by
 * waiting for busy_ to clear.
 */
#include "platform/gzip/read_ahead.h"

#include <algorithm>
#include <cstring>

#include "platform/sync/thread.h"

namespace rivezara::gzip {

Result<std::unique_ptr<ReadAheadReader>> ReadAheadReader::New(io::Reader& in, size_t chunk_size,
                                                              int chunks) {
  RZ_ASSIGN_OR_RETURN(std::unique_ptr<ReadAheadReader> r, New(chunk_size, chunks));
  r->Start(in);
  return r;
}

Result<std::unique_ptr<ReadAheadReader>> ReadAheadReader::New(size_t chunk_size, int chunks) {
  std::unique_ptr<ReadAheadReader> r(new ReadAheadReader(chunk_size, chunks));
  RZ_ASSIGN_OR_RETURN(r->thread_,
                      sync::StartThread("decompressing thread", [self = r.get()] { self->Run(); }));
  return r;
}

// Both sizes are raised to at least 1: with a chunk size of 0, Fill would never read, no chunk
// could carry an end, and Read would loop forever.
ReadAheadReader::ReadAheadReader(size_t chunk_size, int chunks)
    : chunk_size_(std::max<size_t>(chunk_size, 1)), chunks_(std::max(chunks, 1)) {
  for (size_t i = 0; i < chunks_.size(); ++i) {
    chunks_[i].data = std::make_unique_for_overwrite<char[]>(chunk_size_);
    free_.push_back(i);
  }
}

ReadAheadReader::~ReadAheadReader() { (void)Close(); }

void ReadAheadReader::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    work_cv_.wait(lock, [this] { return stop_ || busy_; });
    if (stop_) return;
    Produce(lock);
  }
}

void ReadAheadReader::Produce(std::unique_lock<std::mutex>& lock) {
  bool last = false;
  while (!last) {
    // Waking on !wanted_ too lets End finish when the caller has stopped reading and no chunk is
    // free.
    work_cv_.wait(lock, [this] { return stop_ || !wanted_ || !free_.empty(); });
    if (stop_) return;
    if (!wanted_) break;
    const size_t i = free_.front();
    free_.pop_front();
    lock.unlock();
    Chunk& c = chunks_[i];
    Fill(c);
    last = c.err || c.end;
    lock.lock();
    filled_.push_back(i);
    if (last) break;
    // Outside the lock, so that the caller does not wake only to wait for it.
    lock.unlock();
    ready_cv_.notify_one();
    lock.lock();
  }
  busy_ = false;
  lock.unlock();
  ready_cv_.notify_one();
  lock.lock();
}

void ReadAheadReader::Fill(Chunk& c) {
  c.len = 0;
  c.err = Error();
  c.end = false;
  // Short reads are gathered until the chunk is full. With 10000-byte chunks, a 20000-byte stream
  // gives two full chunks, then an empty one with end set.
  while (c.len < chunk_size_) {
    Result<size_t> n = reader_.Read(std::span<char>(c.data.get() + c.len, chunk_size_ - c.len));
    if (!n.ok()) {
      c.err = n.error();
      return;
    }
    if (*n == 0) {
      c.end = true;
      return;
    }
    c.len += *n;
  }
}

Result<size_t> ReadAheadReader::Read(std::span<char> buf) {
  if (closed_ || !streaming_) return Error::New("gzip: read after close");
  if (buf.empty()) return size_t{0};
  for (;;) {
    std::unique_lock lock(mu_, std::defer_lock);
    if (current_ != kNone) {
      const Chunk& c = chunks_[current_];
      if (pos_ < c.len) {
        size_t n = std::min(buf.size(), c.len - pos_);
        std::memcpy(buf.data(), c.data.get() + pos_, n);
        pos_ += n;
        return n;
      }
      // The last chunk stays current, so that its end or failure is reported every time.
      if (c.err) return c.err;
      if (c.end) return size_t{0};
      lock.lock();
      free_.push_back(current_);
      lock.unlock();
      work_cv_.notify_one();
    }
    lock.lock();
    // This cannot wait forever: a chunk with neither err nor end is always followed by another.
    ready_cv_.wait(lock, [this] { return !filled_.empty(); });
    current_ = filled_.front();
    filled_.pop_front();
    pos_ = 0;
  }
}

void ReadAheadReader::Start(io::Reader& in) {
  End();
  if (closed_) return;
  // The thread is idle: the decompressor is the caller's until the stream is handed over.
  reader_.Reset(in);
  streaming_ = true;
  {
    std::lock_guard lock(mu_);
    wanted_ = busy_ = true;
  }
  work_cv_.notify_one();
}

void ReadAheadReader::End() {
  if (!streaming_) return;
  streaming_ = false;
  std::unique_lock lock(mu_);
  wanted_ = false;
  work_cv_.notify_one();
  // The queues are rebuilt only after this wait, since a Fill in progress still pushes its index
  // to filled_.
  ready_cv_.wait(lock, [this] { return !busy_; });
  // Every chunk is free again; what they hold is written over before it is read.
  filled_.clear();
  free_.clear();
  for (size_t i = 0; i < chunks_.size(); ++i) free_.push_back(i);
  current_ = kNone;
  pos_ = 0;
}

Error ReadAheadReader::Close() {
  if (closed_) return Error();
  closed_ = true;
  // Keeps a later End from waiting on busy_, which Produce leaves set when stopped.
  streaming_ = false;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  work_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Follows the join because the thread may be inside reader_.Read until then.
  return reader_.Close();
}

}  // namespace rivezara::gzip

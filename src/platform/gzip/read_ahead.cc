#include "platform/gzip/read_ahead.h"

#include <algorithm>
#include <cstring>

namespace rivezara::gzip {

ReadAheadReader::ReadAheadReader(io::Reader& in, size_t chunk_size, int chunks)
    : reader_(in), chunks_(std::max(chunks, 1)) {
  for (size_t i = 0; i < chunks_.size(); ++i) {
    chunks_[i].data.resize(std::max<size_t>(chunk_size, 1));
    free_.push_back(i);
  }
  thread_ = std::thread([this] { Produce(); });
}

ReadAheadReader::~ReadAheadReader() { (void)Close(); }

void ReadAheadReader::Produce() {
  for (;;) {
    size_t i;
    {
      std::unique_lock lock(mu_);
      free_cv_.wait(lock, [this] { return stop_ || !free_.empty(); });
      if (stop_) return;
      i = free_.front();
      free_.pop_front();
    }
    Chunk& c = chunks_[i];
    c.len = 0;
    while (c.len < c.data.size()) {
      Result<size_t> n = reader_.Read(std::span<char>(c.data).subspan(c.len));
      if (!n.ok()) {
        c.err = n.error();
        break;
      }
      if (*n == 0) {
        c.end = true;
        break;
      }
      c.len += *n;
    }
    bool last = c.err || c.end;
    {
      std::lock_guard lock(mu_);
      filled_.push_back(i);
    }
    filled_cv_.notify_one();
    if (last) return;
  }
}

Result<size_t> ReadAheadReader::Read(std::span<char> buf) {
  if (closed_) return Error::New("gzip: read after close");
  if (buf.empty()) return size_t{0};
  for (;;) {
    if (current_ != kNone) {
      Chunk& c = chunks_[current_];
      if (pos_ < c.len) {
        size_t n = std::min(buf.size(), c.len - pos_);
        std::memcpy(buf.data(), c.data.data() + pos_, n);
        pos_ += n;
        return n;
      }
      // The last chunk stays current, so that its end or failure is reported every time.
      if (c.err) return c.err;
      if (c.end) return size_t{0};
      std::lock_guard lock(mu_);
      free_.push_back(current_);
      free_cv_.notify_one();
    }
    std::unique_lock lock(mu_);
    filled_cv_.wait(lock, [this] { return !filled_.empty(); });
    current_ = filled_.front();
    filled_.pop_front();
    pos_ = 0;
  }
}

Error ReadAheadReader::Close() {
  if (closed_) return Error();
  closed_ = true;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  free_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  return reader_.Close();
}

}  // namespace rivezara::gzip

#include "platform/gzip/writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace rivezara::gzip {
namespace {

// Deflate looks back at most this far, so this much of the preceding input primes a block.
constexpr size_t kWindow = 32 * 1024;

// Magic, method deflate, no flags, no modification time, no extra flags, Unix.
constexpr unsigned char kHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};

const Error kWriteAfterClose = Error::New("gzip: write after close");

void PutLE32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

}  // namespace

struct Writer::Block {
  std::vector<unsigned char> in;  // `dict` bytes of dictionary, then the block's data
  size_t dict = 0;
  size_t used = 0;  // dictionary and data
  bool last = false;
  uint32_t crc = 0;  // of the data
  // Filled by the worker.
  std::vector<unsigned char> out;
  size_t out_len = 0;
  std::string failure;
  bool done = false;  // guarded by the writer's mu_

  size_t DataLen() const { return used - dict; }
};

Writer::Writer(io::Writer& out, WriterOptions options)
    : out_(out),
      options_([&] {
        if (options.threads <= 0)
          options.threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
        options.block_size = std::max<size_t>(options.block_size, 1);
        return options;
      }()),
      max_in_flight_(options_.max_in_flight > 0 ? options_.max_in_flight : 2 * options_.threads) {
  current_ = std::make_unique<Block>();
  current_->in.resize(kWindow + options_.block_size);
  workers_.reserve(options_.threads);
  for (int i = 0; i < options_.threads; ++i) workers_.emplace_back([this] { Work(); });
}

Writer::~Writer() { Stop(); }

Error Writer::Write(std::string_view data) {
  if (closed_) return kWriteAfterClose;
  while (!err_ && !data.empty()) {
    Block& b = *current_;
    size_t n = std::min(data.size(), b.dict + options_.block_size - b.used);
    std::memcpy(b.in.data() + b.used, data.data(), n);
    // The block's CRC is taken here, while the bytes are in cache, rather than on the
    // workers, which are the bottleneck.
    b.crc = static_cast<uint32_t>(crc32(b.crc, b.in.data() + b.used, static_cast<uInt>(n)));
    b.used += n;
    data.remove_prefix(n);
    if (b.DataLen() == options_.block_size) {
      RZ_RETURN_IF_ERROR(Drain(max_in_flight_ - 1));
      Seal(false);
    }
  }
  return err_;
}

Error Writer::Close() {
  if (closed_) return err_;
  closed_ = true;
  if (!err_) {
    Seal(true);
    if (!Drain(0)) {
      char trailer[8];
      PutLE32(trailer, crc_);
      PutLE32(trailer + 4, static_cast<uint32_t>(size_));
      err_ = out_.Write(std::string_view(trailer, sizeof trailer));
    }
  }
  Stop();
  return err_;
}

void Writer::Seal(bool last) {
  std::unique_ptr<Block> b = std::move(current_);
  b->last = last;
  if (!last) {
    if (!spare_.empty()) {
      current_ = std::move(spare_.back());
      spare_.pop_back();
    } else {
      current_ = std::make_unique<Block>();
      current_->in.resize(kWindow + options_.block_size);
    }
    // The last 32 KiB of the stream so far, which may reach into b's own dictionary when
    // blocks are smaller than the window.
    size_t dict = std::min(kWindow, b->used);
    std::memcpy(current_->in.data(), b->in.data() + b->used - dict, dict);
    current_->dict = current_->used = dict;
  }
  std::lock_guard lock(mu_);
  todo_.push_back(b.get());
  in_flight_.push_back(std::move(b));
  work_cv_.notify_one();
}

Error Writer::Drain(size_t max_left) {
  for (;;) {
    std::unique_ptr<Block> b;
    {
      std::unique_lock lock(mu_);
      if (in_flight_.empty()) break;
      Block* front = in_flight_.front().get();
      if (!front->done) {
        if (in_flight_.size() <= max_left) break;
        done_cv_.wait(lock, [front] { return front->done; });
      }
      b = std::move(in_flight_.front());
      in_flight_.pop_front();
    }
    if (!b->failure.empty()) {
      err_ = Error::New("gzip: " + b->failure);
      return err_;
    }
    if (!header_written_) {
      header_written_ = true;
      err_ = out_.Write(std::string_view(reinterpret_cast<const char*>(kHeader), sizeof kHeader));
      if (err_) return err_;
    }
    err_ = out_.Write(std::string_view(reinterpret_cast<const char*>(b->out.data()), b->out_len));
    if (err_) return err_;
    crc_ = static_cast<uint32_t>(crc32_combine(crc_, b->crc, static_cast<z_off_t>(b->DataLen())));
    size_ += b->DataLen();
    b->dict = b->used = b->out_len = 0;
    b->crc = 0;
    b->done = false;
    spare_.push_back(std::move(b));
  }
  return Error();
}

namespace {

// Compresses data (after `dict` bytes of dictionary in `in`) into out; an error text of
// zlib on failure.
std::string Deflate(z_stream& zs, const unsigned char* in, size_t dict, size_t len, bool last,
                    std::vector<unsigned char>& out, size_t& out_len) {
  if (deflateReset(&zs) != Z_OK) return "deflate reset failed";
  if (dict > 0 && deflateSetDictionary(&zs, in, static_cast<uInt>(dict)) != Z_OK)
    return "deflate dictionary failed";
  // Room for the worst case plus the sync flush marker, so one call normally suffices.
  size_t bound = deflateBound(&zs, len) + 16;
  if (out.size() < bound) out.resize(bound);
  zs.next_in = const_cast<unsigned char*>(in + dict);
  zs.avail_in = static_cast<uInt>(len);
  out_len = 0;
  for (;;) {
    zs.next_out = out.data() + out_len;
    zs.avail_out = static_cast<uInt>(out.size() - out_len);
    int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    out_len = out.size() - zs.avail_out;
    if (rc == Z_STREAM_END) return "";
    if (rc != Z_OK && rc != Z_BUF_ERROR) return zs.msg != nullptr ? zs.msg : "deflate failed";
    if (!last && zs.avail_out > 0 && zs.avail_in == 0) return "";
    if (zs.avail_out == 0) out.resize(out.size() * 2);
  }
}

}  // namespace

void Writer::Work() {
  z_stream zs{};
  bool ready =
      deflateInit2(&zs, options_.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  for (;;) {
    Block* b;
    {
      std::unique_lock lock(mu_);
      work_cv_.wait(lock, [this] { return stop_ || !todo_.empty(); });
      if (stop_) break;
      b = todo_.front();
      todo_.pop_front();
    }
    b->failure = ready
                     ? Deflate(zs, b->in.data(), b->dict, b->DataLen(), b->last, b->out, b->out_len)
                     : "deflate init failed";
    {
      std::lock_guard lock(mu_);
      b->done = true;
    }
    done_cv_.notify_one();
  }
  if (ready) deflateEnd(&zs);
}

void Writer::Stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  work_cv_.notify_all();
  for (std::thread& t : workers_) {
    if (t.joinable()) t.join();
  }
}

}  // namespace rivezara::gzip

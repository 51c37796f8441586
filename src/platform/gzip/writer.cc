/*
 * Cuts input into blocks, has the pool deflate them and writes the results in input order. Blocks
 * circulate from current_ to in_flight_ to spare_ and back: Write fills one, Seal submits it and
 * primes its successor, and Drain takes finished ones from the front of the queue, whichever
 * thread finishes first. The calling thread does all the writing to out_ and keeps the running CRC
 * and length for Close. Release comes last, as it ends the use of the pool.
 */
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

Writer::Writer(io::Writer& out, WriterOptions options)
    : Writer(out, Workers::Start(options.threads, options.level), nullptr, options) {}

Writer::Writer(io::Writer& out, Workers& workers, WriterOptions options)
    : Writer(out, std::unique_ptr<Workers>(), &workers, options) {}

Writer::Writer(io::Writer& out, Result<std::unique_ptr<Workers>> own, Workers* shared,
               WriterOptions options)
    : out_(out),
      own_(own.ok() ? std::move(own).value() : nullptr),
      workers_(shared != nullptr ? shared : own_.get()),
      block_size_(std::max<size_t>(options.block_size, 1)),
      max_in_flight_(options.max_in_flight > 0 ? options.max_in_flight
                     : workers_ != nullptr     ? 2 * workers_->threads()
                                               : 1),
      err_(own.error()) {
  if (workers_ != nullptr) current_ = NewBlock();
}

Writer::~Writer() {
  // Close has already released everything, and a private pool is gone by then while workers_ still
  // points at it.
  if (!closed_) Release();
}

Error Writer::Write(std::string_view data) {
  if (closed_) return kWriteAfterClose;
  while (!err_ && !data.empty()) {
    Block& b = *current_;
    size_t n = std::min(data.size(), b.dict + block_size_ - b.used);
    std::memcpy(b.in.data.get() + b.used, data.data(), n);
    // The block's CRC is taken here, while the bytes are in cache, rather than on the
    // workers, which are the bottleneck.
    b.crc = static_cast<uint32_t>(crc32(b.crc, b.in.data.get() + b.used, static_cast<uInt>(n)));
    b.used += n;
    data.remove_prefix(n);
    if (b.DataLen() == block_size_) {
      // Leaves a place free for the block that Seal adds. With a limit of 8, it waits until at
      // most 7 are in flight.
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
    // The last block may be empty, after no input or an exact multiple of the block size; it is
    // still needed to end the deflate stream.
    Seal(true);
    if (!Drain(0)) {
      char trailer[8];
      PutLE32(trailer, crc_);
      // The trailer holds the length modulo 2^32, so 5 GiB is stored as 1 GiB.
      PutLE32(trailer + 4, static_cast<uint32_t>(size_));
      err_ = out_.Write(std::string_view(trailer, sizeof trailer));
    }
  }
  Release();
  return err_;
}

std::unique_ptr<Workers::Block> Writer::NewBlock() {
  if (spare_.empty()) return workers_->Take(kWindow + block_size_);
  std::unique_ptr<Block> b = std::move(spare_.back());
  spare_.pop_back();
  return b;
}

void Writer::Seal(bool last) {
  std::unique_ptr<Block> b = std::move(current_);
  b->last = last;
  if (!last) {
    current_ = NewBlock();
    // The last 32 KiB of the stream so far, which may reach into b's own dictionary when
    // blocks are smaller than the window.
    size_t dict = std::min(kWindow, b->used);
    std::memcpy(current_->in.data.get(), b->in.data.get() + b->used - dict, dict);
    // The count in used includes the dictionary, so DataLen starts at 0. With blocks of 1000
    // bytes, dict runs 0, 1000, 2000 and so on up to 32768.
    current_->dict = current_->used = dict;
  }
  workers_->Submit(b.get(), done_cv_);
  in_flight_.push_back(std::move(b));
}

Error Writer::Drain(size_t max_left) {
  for (;;) {
    if (in_flight_.empty() || !workers_->Await(*in_flight_.front(), in_flight_.size() > max_left))
      break;
    std::unique_ptr<Block> b = std::move(in_flight_.front());
    in_flight_.pop_front();
    if (!b->failure.empty()) {
      err_ = Error::New("gzip: " + b->failure);
      return err_;
    }
    if (!header_written_) {
      header_written_ = true;
      err_ = out_.Write(std::string_view(reinterpret_cast<const char*>(kHeader), sizeof kHeader));
      if (err_) return err_;
    }
    err_ =
        out_.Write(std::string_view(reinterpret_cast<const char*>(b->out.data.get()), b->out_len));
    if (err_) return err_;
    // Must precede Clear, which zeroes the block's CRC and lengths: joining two CRCs takes the
    // length of the second part.
    crc_ = static_cast<uint32_t>(crc32_combine(crc_, b->crc, static_cast<z_off_t>(b->DataLen())));
    size_ += b->DataLen();
    b->Clear();
    spare_.push_back(std::move(b));
  }
  return Error();
}

void Writer::Release() {
  if (workers_ == nullptr) return;
  // The pool's threads hold bare pointers to these blocks, so they must let go before the blocks
  // are handed on.
  workers_->Withdraw(in_flight_);
  for (std::unique_ptr<Block>& b : in_flight_) spare_.push_back(std::move(b));
  in_flight_.clear();
  if (current_) spare_.push_back(std::move(current_));
  workers_->Keep(std::move(spare_));
  own_.reset();
}

}  // namespace rivezara::gzip

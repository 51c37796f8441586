/*
 * Passes on a decompressed shard while checking its length against the manifest's size. Read hands
 * out the leading bytes as they come but keeps the last ones back until readTail has reached the
 * end of the input, so a consumer never gets the full size from a stream that is too short, too
 * long or broken.
 */
#include "cmd/verezer-era/restore/shard_reader.h"

#include <algorithm>
#include <cstring>

namespace rivezara::cmd::verezer_era::restore {
namespace {

constexpr size_t kHeld = static_cast<size_t>(ShardReader::kHeldBack);
// What follows the held-back bytes is read in pieces of this size.
constexpr size_t kPastTail = 64 * 1024;

}  // namespace

ShardReader::ShardReader(io::Reader& decompressed, int64_t size) : in_(decompressed), size_(size) {}

void ShardReader::Reset(int64_t size) {
  size_ = size;
  given_ = 0;
  tail_len_ = tail_pos_ = 0;
  checked_ = false;
  err_ = errors::Error();
}

errors::Error ShardReader::fail(errors::Error err) {
  err_ = std::move(err);
  return err_;
}

errors::Error ShardReader::lengthMismatch(int64_t actual) const {
  return errors::Errorf("uncompressed size {} differs from the manifest's size {}", actual, size_);
}

errors::Error ShardReader::readTail() {
  if (!buf_) buf_ = std::make_unique_for_overwrite<char[]>(kHeld + kPastTail);
  // Read calls this only when given_ has reached the open part, so at most kHeld bytes are wanted
  // and they fit in front of the scratch area.
  const size_t want = static_cast<size_t>(size_ - given_);
  while (tail_len_ < want) {
    RZ_ASSIGN_OR_RETURN(size_t n,
                        in_.Read(std::span<char>(buf_.get() + tail_len_, want - tail_len_)));
    if (n == 0) return lengthMismatch(given_ + static_cast<int64_t>(tail_len_));
    tail_len_ += n;
  }
  // The end of the file must come now; whatever follows is counted so that the reason
  // can give the file's real length, and reading on checks its trailer.
  const std::span<char> rest(buf_.get() + kHeld, kPastTail);
  int64_t extra = 0;
  for (;;) {
    RZ_ASSIGN_OR_RETURN(size_t n, in_.Read(rest));
    if (n == 0) break;
    extra += static_cast<int64_t>(n);
  }
  if (extra > 0) return lengthMismatch(size_ + extra);
  return {};
}

errors::Result<size_t> ShardReader::Read(std::span<char> buf) {
  // An error sticks: later reads repeat it until Reset.
  if (err_) return err_;
  if (buf.empty()) return size_t{0};
  // If kHeldBack were 4, a size of 10 would leave 6 bytes open, and a size of 3 none.
  const int64_t open = size_ - std::min(size_, kHeldBack);
  if (given_ < open) {
    size_t want = static_cast<size_t>(std::min<int64_t>(open - given_, buf.size()));
    errors::Result<size_t> n = in_.Read(buf.first(want));
    if (!n.ok()) return fail(n.error());
    if (*n == 0) return fail(lengthMismatch(given_));
    given_ += static_cast<int64_t>(*n);
    return n;
  }
  if (!checked_) {
    if (errors::Error err = readTail()) return fail(err);
    checked_ = true;
  }
  // Once the tail is used up this gives 0, the end of the stream.
  size_t n = std::min(buf.size(), tail_len_ - tail_pos_);
  std::memcpy(buf.data(), buf_.get() + tail_pos_, n);
  tail_pos_ += n;
  return n;
}

}  // namespace rivezara::cmd::verezer_era::restore

#include "cmd/verezer-era/restore/shard_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace rivezara::cmd::verezer_era::restore {

ShardReader::ShardReader(io::Reader& decompressed, int64_t size) : in_(decompressed), size_(size) {}

errors::Error ShardReader::fail(errors::Error err) {
  err_ = std::move(err);
  return err_;
}

errors::Error ShardReader::lengthMismatch(int64_t actual) const {
  return errors::Errorf("uncompressed size {} differs from the manifest's size {}", actual, size_);
}

errors::Error ShardReader::readTail() {
  tail_.resize(static_cast<size_t>(size_ - given_));
  size_t got = 0;
  while (got < tail_.size()) {
    RZ_ASSIGN_OR_RETURN(size_t n, in_.Read(std::span<char>(tail_).subspan(got)));
    if (n == 0) return lengthMismatch(given_ + static_cast<int64_t>(got));
    got += n;
  }
  // The end of the file must come now; whatever follows is counted so that the reason
  // can give the file's real length, and reading on checks its trailer.
  std::vector<char> rest(64 * 1024);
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
  if (err_) return err_;
  if (buf.empty()) return size_t{0};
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
  size_t n = std::min(buf.size(), tail_.size() - tail_pos_);
  std::memcpy(buf.data(), tail_.data() + tail_pos_, n);
  tail_pos_ += n;
  return n;
}

}  // namespace rivezara::cmd::verezer_era::restore

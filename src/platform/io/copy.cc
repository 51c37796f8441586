#include "platform/io/copy.h"

#include <algorithm>
#include <array>
#include <vector>

namespace rivezara::io {
namespace {

constexpr size_t kCopyBuffer = 32 * 1024;

// Copies at most `limit` bytes (negative: no limit); the count copied.
Result<int64_t> CopyUpTo(Writer& dst, Reader& src, int64_t limit) {
  std::array<char, kCopyBuffer> buf;
  int64_t total = 0;
  while (limit < 0 || total < limit) {
    size_t want =
        limit < 0 ? buf.size() : static_cast<size_t>(std::min<int64_t>(buf.size(), limit - total));
    RZ_ASSIGN_OR_RETURN(size_t n, src.Read(std::span<char>(buf.data(), want)));
    if (n == 0) break;
    RZ_RETURN_IF_ERROR(dst.Write(std::string_view(buf.data(), n)));
    total += static_cast<int64_t>(n);
  }
  return total;
}

std::string SizeText(size_t n) {
  if (n >= (1 << 20) && n % (1 << 20) == 0) return fmt::format("{} MiB", n >> 20);
  if (n >= 1024 && n % 1024 == 0) return fmt::format("{} KiB", n >> 10);
  return fmt::format("{} bytes", n);
}

}  // namespace

Result<int64_t> Copy(Writer& dst, Reader& src) { return CopyUpTo(dst, src, -1); }

Error CopyN(Writer& dst, Reader& src, int64_t n) {
  RZ_ASSIGN_OR_RETURN(int64_t copied, CopyUpTo(dst, src, n));
  return copied < n ? ErrEOF : Error();
}

Error ReadFull(Reader& src, std::span<char> buf) {
  size_t got = 0;
  while (got < buf.size()) {
    RZ_ASSIGN_OR_RETURN(size_t n, src.Read(buf.subspan(got)));
    if (n == 0) return got == 0 ? ErrEOF : ErrUnexpectedEOF;
    got += n;
  }
  return Error();
}

Result<std::string> ReadAll(Reader& src, size_t limit, std::string_view source) {
  // Chunks of their own size rather than one string that doubles: that one would hold up to
  // twice the limit before it knew the source too large.
  constexpr size_t kChunk = 64 * 1024;
  std::vector<std::string> chunks;
  size_t total = 0;
  for (bool ended = false; !ended && total <= limit;) {
    std::string& chunk = chunks.emplace_back(std::min(kChunk - 1, limit - total) + 1, '\0');
    size_t used = 0;
    while (used < chunk.size()) {
      RZ_ASSIGN_OR_RETURN(size_t n, src.Read(std::span<char>(chunk).subspan(used)));
      if (n == 0) {
        ended = true;
        break;
      }
      used += n;
    }
    chunk.resize(used);
    total += used;
  }
  if (total > limit) {
    return errors::Errorf("read {}: larger than {}", source, SizeText(limit));
  }
  std::string data;
  data.reserve(total);
  for (std::string& chunk : chunks) {
    data += chunk;
    std::string().swap(chunk);
  }
  return data;
}

}  // namespace rivezara::io

#include "platform/io/copy.h"

#include <algorithm>
#include <array>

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
  std::string data;
  std::array<char, kCopyBuffer> buf;
  while (data.size() <= limit) {
    const size_t want = std::min(buf.size() - 1, limit - data.size()) + 1;
    RZ_ASSIGN_OR_RETURN(size_t n, src.Read(std::span<char>(buf.data(), want)));
    if (n == 0) return data;
    if (data.size() + n > data.capacity()) {
      // Grown by hand to an exact size: the string's own growth at least doubles, which
      // would take up to twice the limit. The odd sizes reach limit + 1 in one step from
      // about half of it.
      std::string grown;
      grown.reserve(std::min(limit + 1, std::max(2 * data.capacity() + 1, data.size() + n)));
      grown.append(data);
      data.swap(grown);
    }
    data.append(buf.data(), n);
  }
  return errors::Errorf("read {}: larger than {}", source, SizeText(limit));
}

}  // namespace rivezara::io

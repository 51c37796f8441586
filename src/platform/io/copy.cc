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

}  // namespace rivezara::io

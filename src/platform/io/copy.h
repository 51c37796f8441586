// Moving bytes from readers to writers, and reading a source whole.
#pragma once

#include <cstdint>
#include <string>

#include "platform/io/io.h"

namespace rivezara::io {

// Copies until src ends; the number of bytes copied, or the first read or write failure.
Result<int64_t> Copy(Writer& dst, Reader& src);

// Copies exactly n bytes and reads no more; ErrEOF when src ends before n bytes.
Error CopyN(Writer& dst, Reader& src, int64_t n);

// Fills buf completely: ErrEOF when src ends before the first byte, ErrUnexpectedEOF when
// it ends part way.
Error ReadFull(Reader& src, std::span<char> buf);

// The most bytes of one document that the tool holds whole: a configuration or a certificate
// that the operator names, an answer of a meta node. 64 MiB.
inline constexpr size_t MaxDocumentBytes = 64 << 20;

// Reads src to its end when it holds at most `limit` bytes. A longer one, an endless one
// among them, fails with "read <source>: larger than <limit>" (the limit as "64 MiB", "4 KiB"
// or "10 bytes") once limit + 1 bytes came, and is read no further. The text's buffer never
// passes limit + 1 bytes; while it grows, the old one (about half) is held beside it. A read
// failure is returned as it is.
Result<std::string> ReadAll(Reader& src, size_t limit, std::string_view source);

}  // namespace rivezara::io

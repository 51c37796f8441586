// Moving bytes from readers to writers.
#pragma once

#include <cstdint>

#include "platform/io/io.h"

namespace rivezara::io {

// Copies until src ends; the number of bytes copied, or the first read or write failure.
Result<int64_t> Copy(Writer& dst, Reader& src);

// Copies exactly n bytes and reads no more; ErrEOF when src ends before n bytes.
Error CopyN(Writer& dst, Reader& src, int64_t n);

// Fills buf completely: ErrEOF when src ends before the first byte, ErrUnexpectedEOF when
// it ends part way.
Error ReadFull(Reader& src, std::span<char> buf);

}  // namespace rivezara::io

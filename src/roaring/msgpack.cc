/*
 * Encodes and decodes MessagePack values one at a time, over memory or over a stream. On the
 * writing side every value passes through put, which appends to the target string or to a buffer
 * that flush hands to the stream. On the reading side ensure brings the needed bytes into buf_ and
 * the decoders advance pos_ past them; for a stream, buf_ is a view of own_ and is set again
 * whenever own_ changes. Whole values of unknown type are walked by skipOne, driven by a count of
 * values still owed instead of recursion.
 */
#include "roaring/msgpack.h"

#include <fmt/format.h>

#include <cstring>

namespace rivezara::roaring {

namespace {

constexpr size_t maxKeyLength = 32;

// The first byte is already consumed when this error is made, so a caller cannot retry the same
// value as another type.
errors::Error typeError(const char* want, uint8_t got) {
  return errors::Errorf("msgpack: expected {}, found a value starting with 0x{:02x}", want, got);
}

}  // namespace

// Reserved once; put never lets the buffer grow past this size.
msgWriter::msgWriter(io::Writer& stream) : stream_(&stream) { buf_.reserve(bufferSize); }

void msgWriter::put(std::string_view bytes) {
  if (out_ != nullptr) {
    out_->append(bytes);
    return;
  }
  if (err_) return;
  // Older bytes leave first, which keeps the stream in order. With 2040 bytes waiting, a 9-byte
  // value would make 2049, so the 2040 are written and the 9 start a new buffer.
  if (buf_.size() + bytes.size() > bufferSize && flush()) return;
  // The buffer is empty here, since a value this long has made the test above flush it.
  if (bytes.size() > bufferSize) {
    err_ = stream_->Write(bytes);
    return;
  }
  buf_.append(bytes);
}

void msgWriter::raw(std::string_view encoded) { put(encoded); }

// The buffer is emptied even when the write fails, and the kept error stops later calls from
// writing again. In memory mode nothing is ever buffered, so this answers no error.
errors::Error msgWriter::flush() {
  if (!err_ && !buf_.empty()) {
    err_ = stream_->Write(buf_);
    buf_.clear();
  }
  return err_;
}

void msgWriter::be(uint8_t prefix, uint64_t v, int bytes) {
  char b[9];
  b[0] = static_cast<char>(prefix);
  // Most significant byte first: 0x1234 in two bytes is shifted by 8 to give 0x12, then by 0 to
  // give 0x34.
  for (int i = 0; i < bytes; ++i) b[1 + i] = static_cast<char>(v >> (8 * (bytes - 1 - i)));
  put(std::string_view(b, 1 + bytes));
}

// The count is of pairs, and the caller must follow it with exactly that many keys, each with its
// value; nothing here keeps track.
void msgWriter::mapHeader(uint32_t n) {
  if (n < 16) {
    put(static_cast<char>(0x80 | n));
  } else if (n <= 0xffff) {
    be(0xde, n, 2);
  } else {
    be(0xdf, n, 4);
  }
}

void msgWriter::arrayHeader(uint32_t n) {
  if (n < 16) {
    put(static_cast<char>(0x90 | n));
  } else if (n <= 0xffff) {
    be(0xdc, n, 2);
  } else {
    be(0xdd, n, 4);
  }
}

// Keys are the family's field names: fixstr, at most 31 bytes.
void msgWriter::key(std::string_view k) {
  char b[32];
  b[0] = static_cast<char>(0xa0 | k.size());
  k.copy(b + 1, 31);
  put(std::string_view(b, 1 + std::min<size_t>(k.size(), 31)));
}

void msgWriter::uint(uint64_t v) {
  if (v < 128) {
    put(static_cast<char>(v));
  } else if (v <= 0xff) {
    be(0xcc, v, 1);
  } else if (v <= 0xffff) {
    be(0xcd, v, 2);
  } else if (v <= 0xffffffff) {
    be(0xce, v, 4);
  } else {
    be(0xcf, v, 8);
  }
}

void msgWriter::sint(int64_t v) {
  auto u = static_cast<uint64_t>(v);
  if (v >= 0) {
    if (v < 128) {
      put(static_cast<char>(v));
    } else if (v <= 32767) {
      be(0xd1, u, 2);
    } else if (v <= 2147483647) {
      be(0xd2, u, 4);
    } else {
      be(0xd3, u, 8);
    }
  } else if (v >= -32) {
    // The low byte of -1 to -32 is 0xff to 0xe0, which is already the negative fixint.
    put(static_cast<char>(v));
  } else if (v >= -128) {
    // The low byte of the two's complement is the encoding: -100 becomes 0xd0 0x9c.
    be(0xd0, u, 1);
  } else if (v >= -32768) {
    be(0xd1, u, 2);
  } else if (v >= -2147483648LL) {
    be(0xd2, u, 4);
  } else {
    be(0xd3, u, 8);
  }
}

// Makes n bytes readable in one piece from pos_. A refill may move own_, so views taken earlier
// into a stream's bytes end here.
errors::Error msgReader::ensure(size_t n) {
  if (buf_.size() - pos_ >= n) return {};
  if (stream_ == nullptr) return io::ErrUnexpectedEOF;
  // Consumed bytes are dropped, except those from keep_ on. Both positions then move back by the
  // same amount and still name the same bytes.
  size_t drop = std::min(pos_, keep_);
  own_.erase(0, drop);
  pos_ -= drop;
  if (keep_ != std::string::npos) keep_ -= drop;
  // The erase has changed own_, so the view is renewed before a read that may fail and return.
  buf_ = own_;
  while (own_.size() - pos_ < n) {
    char chunk[4096];
    // A read may bring more than was asked for; the surplus stays in own_ for later values.
    auto got = stream_->Read(chunk);
    if (!got.ok()) return got.error();
    if (*got == 0) return io::ErrUnexpectedEOF;
    own_.append(chunk, *got);
    buf_ = own_;
  }
  return {};
}

errors::Result<uint8_t> msgReader::byte() {
  RZ_RETURN_IF_ERROR(ensure(1));
  return static_cast<uint8_t>(buf_[pos_++]);
}

errors::Result<uint64_t> msgReader::be(int bytes) {
  RZ_RETURN_IF_ERROR(ensure(bytes));
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<uint8_t>(buf_[pos_++]);
  return v;
}

errors::Result<uint32_t> msgReader::mapHeader() {
  RZ_ASSIGN_OR_RETURN(uint8_t b, byte());
  if ((b & 0xf0) == 0x80) return uint32_t{b & 0x0fu};
  if (b == 0xde || b == 0xdf) {
    RZ_ASSIGN_OR_RETURN(uint64_t n, be(b == 0xde ? 2 : 4));
    return static_cast<uint32_t>(n);
  }
  return typeError("a map", b);
}

errors::Result<uint32_t> msgReader::arrayHeader() {
  RZ_ASSIGN_OR_RETURN(uint8_t b, byte());
  if ((b & 0xf0) == 0x90) return uint32_t{b & 0x0fu};
  if (b == 0xdc || b == 0xdd) {
    RZ_ASSIGN_OR_RETURN(uint64_t n, be(b == 0xdc ? 2 : 4));
    return static_cast<uint32_t>(n);
  }
  return typeError("an array", b);
}

errors::Result<std::string_view> msgReader::key() {
  RZ_ASSIGN_OR_RETURN(uint8_t b, byte());
  uint64_t len;
  if ((b & 0xe0) == 0xa0) {
    len = b & 0x1f;
  } else if (b == 0xd9 || b == 0xc4) {
    RZ_ASSIGN_OR_RETURN(len, be(1));
  } else if (b == 0xda || b == 0xc5) {
    RZ_ASSIGN_OR_RETURN(len, be(2));
  } else if (b == 0xdb || b == 0xc6) {
    RZ_ASSIGN_OR_RETURN(len, be(4));
  } else {
    return typeError("a map key", b);
  }
  // An empty key is refused, so that an empty view can only mean a key that was too long.
  if (len == 0) return io::ErrUnexpectedEOF;
  if (len > maxKeyLength) {
    // Consumed in steps rather than through one ensure, so the claimed length is never held at
    // once.
    RZ_RETURN_IF_ERROR(take(len, nullptr));
    return std::string_view();
  }
  RZ_RETURN_IF_ERROR(ensure(len));
  std::string_view k = buf_.substr(pos_, len);
  pos_ += len;
  return k;
}

errors::Result<uint64_t> msgReader::uint(uint64_t max) {
  RZ_ASSIGN_OR_RETURN(uint8_t b, byte());
  uint64_t v;
  if (b < 0x80) {
    v = b;
  } else if (b >= 0xcc && b <= 0xcf) {
    RZ_ASSIGN_OR_RETURN(v, be(1 << (b - 0xcc)));
  } else {
    return typeError("an unsigned integer", b);
  }
  // The limit applies to the value, not to its width: 5 stored in eight bytes passes a limit of
  // 255.
  if (v > max) return errors::Errorf("msgpack: {} overflows the field's limit {}", v, max);
  return v;
}

errors::Result<int64_t> msgReader::sint() {
  RZ_ASSIGN_OR_RETURN(uint8_t b, byte());
  if (b < 0x80 || b >= 0xe0) return int64_t{static_cast<int8_t>(b)};
  if (b >= 0xd0 && b <= 0xd3) {
    int bytes = 1 << (b - 0xd0);
    RZ_ASSIGN_OR_RETURN(uint64_t v, be(bytes));
    // For 0xd0 0x9c the shift is 56, which moves 0x9c into the top byte; shifting back copies its
    // sign bit down and gives -100.
    int shift = 64 - 8 * bytes;  // sign-extend from the encoded width
    return static_cast<int64_t>(v << shift) >> shift;
  }
  return typeError("a signed integer", b);
}

errors::Result<bool> msgReader::boolean() {
  RZ_ASSIGN_OR_RETURN(uint8_t b, byte());
  if (b == 0xc2 || b == 0xc3) return b == 0xc3;
  return typeError("a boolean", b);
}

errors::Result<bool> msgReader::nilNext() {
  // Only looks at the byte: a value other than nil is left whole for its own decoder.
  RZ_RETURN_IF_ERROR(ensure(1));
  if (static_cast<uint8_t>(buf_[pos_]) != 0xc0) return false;
  ++pos_;
  return true;
}

errors::Error msgReader::take(uint64_t n, std::string* out) {
  // In steps, so that a claimed length never allocates beyond the bytes that arrive.
  while (n > 0) {
    size_t step = static_cast<size_t>(std::min<uint64_t>(n, 4096));
    RZ_RETURN_IF_ERROR(ensure(step));
    if (out != nullptr) out->append(buf_.substr(pos_, step));
    pos_ += step;
    n -= step;
  }
  return {};
}

// Consumes one header and its own payload. Elements of an array or map are only added to *more,
// and the caller's loop comes back for them.
errors::Error msgReader::skipOne(std::string* out, uint64_t* more) {
  // Set before the first byte is read, so that a refill in the middle of a header cannot drop
  // bytes still to be copied to out.
  keep_ = pos_;
  RZ_ASSIGN_OR_RETURN(uint8_t b, byte());
  auto head = [&](int extra) -> errors::Result<uint64_t> {
    RZ_ASSIGN_OR_RETURN(uint64_t v, be(extra));
    return v;
  };
  uint64_t payload = 0;
  if (b < 0x80 || b >= 0xe0 || b == 0xc0 || b == 0xc2 || b == 0xc3) {
  } else if (b <= 0x8f) {
    *more += 2 * uint64_t{b & 0x0fu};
  } else if (b <= 0x9f) {
    *more += b & 0x0fu;
  } else if (b <= 0xbf) {
    payload = b & 0x1f;
  } else if (b == 0xc4 || b == 0xd9) {
    RZ_ASSIGN_OR_RETURN(payload, head(1));
  } else if (b == 0xc5 || b == 0xda) {
    RZ_ASSIGN_OR_RETURN(payload, head(2));
  } else if (b == 0xc6 || b == 0xdb) {
    RZ_ASSIGN_OR_RETURN(payload, head(4));
  } else if (b >= 0xc7 && b <= 0xc9) {
    RZ_ASSIGN_OR_RETURN(payload, head(1 << (b - 0xc7)));
    payload += 1;  // the extension type byte
  } else if (b == 0xca || b == 0xcb) {
    payload = b == 0xca ? 4 : 8;
  } else if (b >= 0xcc && b <= 0xd3) {
    // The widths 1, 2, 4, 8 repeat for unsigned and signed codes: 0xd1 gives 5 & 3 = 1, so two
    // bytes.
    payload = uint64_t{1} << ((b - 0xcc) & 3);
  } else if (b >= 0xd4 && b <= 0xd8) {
    payload = 1 + (uint64_t{1} << (b - 0xd4));
  } else if (b == 0xdc || b == 0xdd) {
    RZ_ASSIGN_OR_RETURN(uint64_t n, head(b == 0xdc ? 2 : 4));
    *more += n;
  } else if (b == 0xde || b == 0xdf) {
    RZ_ASSIGN_OR_RETURN(uint64_t n, head(b == 0xde ? 2 : 4));
    *more += 2 * n;
  } else {
    return errors::Errorf("msgpack: 0x{:02x} starts no value", b);
  }
  if (out != nullptr) out->append(buf_.substr(keep_, pos_ - keep_));
  // With the header copied, refills may drop the payload as it is consumed.
  keep_ = std::string::npos;
  return take(payload, out);
}

// For a map of one pair the header raises the count from 0 to 2, and its key and value bring it
// back to 0. Deep nesting costs no stack.
errors::Error msgReader::skip() {
  uint64_t more = 1;
  while (more > 0) {
    --more;
    RZ_RETURN_IF_ERROR(skipOne(nullptr, &more));
  }
  return {};
}

// After a failure out may end in part of a value.
errors::Error msgReader::appendValue(std::string& out) {
  uint64_t more = 1;
  while (more > 0) {
    --more;
    RZ_RETURN_IF_ERROR(skipOne(&out, &more));
  }
  return {};
}

}  // namespace rivezara::roaring

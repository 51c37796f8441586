// In-memory byte streams and the read-exactly helper used by the stored forms.
#pragma once

#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "platform/io/io.h"

namespace rivezara::roaring {

// Appends everything written to a string.
class stringWriter final : public io::Writer {
 public:
  errors::Error Write(std::string_view data) override {
    out.append(data);
    return {};
  }
  std::string out;
};

// Reads a byte range that the caller keeps alive.
class viewReader final : public io::Reader {
 public:
  explicit viewReader(std::string_view data) : data_(data) {}
  errors::Result<size_t> Read(std::span<char> buf) override {
    size_t n = std::min(buf.size(), data_.size());
    std::memcpy(buf.data(), data_.data(), n);
    data_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view data_;
};

// Fills buf completely. The error is io::ErrEOF when the stream ended before the first
// byte, io::ErrUnexpectedEOF when it ended inside, or the stream's own error; `got` is
// how many bytes arrived.
inline errors::Error readFull(io::Reader& r, std::span<char> buf, size_t* got = nullptr) {
  size_t n = 0;
  errors::Error err;
  while (n < buf.size()) {
    auto res = r.Read(buf.subspan(n));
    if (!res.ok()) {
      err = res.error();
      break;
    }
    if (*res == 0) {
      err = n == 0 ? io::ErrEOF : io::ErrUnexpectedEOF;
      break;
    }
    n += *res;
  }
  if (got != nullptr) *got = n;
  return err;
}

}  // namespace rivezara::roaring

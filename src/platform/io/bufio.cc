/*
 * Puts a block of memory between callers and an inner reader or writer, so that many small calls
 * become few large ones. Reading refills the block once it is used up; writing passes it on when
 * full, and the owner must call Flush for the remainder.
 */
#include "platform/io/bufio.h"

#include <algorithm>
#include <cstring>

namespace rivezara::io {

const Error ErrLineTooLong = Error::New("line too long");

BufferedReader::BufferedReader(Reader& inner, size_t size) : inner_(inner), buf_(size) {}

Error BufferedReader::TakeError() {
  // A stored error is handed out once and then cleared, so a later read tries the inner reader
  // again.
  Error e = err_ ? err_ : ErrEOF;
  err_ = Error();
  return e;
}

bool BufferedReader::Fill() {
  start_ = end_ = 0;
  if (err_) return false;
  Result<size_t> n = inner_.Read(buf_);
  if (!n.ok()) {
    err_ = n.error();
    return false;
  }
  end_ = *n;
  // An empty read leaves err_ clear: Read then returns 0, while ReadByte and ReadString report
  // ErrEOF through TakeError.
  return end_ > 0;
}

Result<size_t> BufferedReader::Read(std::span<char> buf) {
  if (buf.empty()) return size_t{0};
  if (Buffered() == 0) {
    if (err_) return TakeError();
    if (buf.size() >= buf_.size()) return inner_.Read(buf);
    if (!Fill()) {
      if (!err_) return size_t{0};
      return TakeError();
    }
  }
  size_t n = std::min(buf.size(), Buffered());
  std::memcpy(buf.data(), buf_.data() + start_, n);
  start_ += n;
  return n;
}

Result<char> BufferedReader::ReadByte() {
  if (Buffered() == 0 && !Fill()) return TakeError();
  return buf_[start_++];
}

Error BufferedReader::ReadString(char delim, std::string& out, size_t limit) {
  for (size_t taken = 0;;) {
    if (taken == limit) return ErrLineTooLong;
    if (Buffered() == 0 && !Fill()) return TakeError();
    const char* begin = buf_.data() + start_;
    // Searches no further than the limit allows: with 10 bytes buffered and 4 left, a delimiter in
    // fifth place is not found.
    const size_t window = std::min(Buffered(), limit - taken);
    const void* hit = std::memchr(begin, delim, window);
    size_t n = hit ? static_cast<const char*>(hit) - begin + 1 : window;
    out.append(begin, n);
    start_ += n;
    taken += n;
    if (hit) return Error();
  }
}

BufferedWriter::BufferedWriter(Writer& inner, size_t size) : inner_(inner), buf_(size) {}

Error BufferedWriter::Write(std::string_view data) {
  while (!err_ && !data.empty()) {
    // Skips the buffer only while it is empty; otherwise these bytes would overtake earlier ones.
    if (used_ == 0 && data.size() >= buf_.size()) {
      err_ = inner_.Write(data);
      break;
    }
    size_t n = std::min(data.size(), buf_.size() - used_);
    std::memcpy(buf_.data() + used_, data.data(), n);
    used_ += n;
    data.remove_prefix(n);
    if (used_ == buf_.size()) RZ_RETURN_IF_ERROR(Flush());
  }
  return err_;
}

Error BufferedWriter::Flush() {
  if (err_ || used_ == 0) return err_;
  err_ = inner_.Write(std::string_view(buf_.data(), used_));
  if (!err_) used_ = 0;
  return err_;
}

}  // namespace rivezara::io

/*
 * Puts read(2) and write(2) behind the Reader and Writer interfaces. FdReader and FdWriter hand
 * their descriptor and name to ReadFd and WriteFd, whose failures become PathError texts that also
 * carry the errno value. No descriptor is closed here.
 */
#include "platform/io/fd.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace rivezara::io {

std::string ErrnoText(int errnum) {
  char buf[128];
  // The GNU strerror_r may return a pointer other than buf, so the result is used and not buf.
  std::string text = ::strerror_r(errnum, buf, sizeof buf);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error PathError(std::string_view op, std::string_view path, int errnum) {
  return Error::WithPayload(fmt::format("{} {}: {}", op, path, ErrnoText(errnum)),
                            SysErrno{errnum});
}

Result<size_t> ReadFd(int fd, std::string_view name, std::span<char> buf) {
  if (buf.empty()) return size_t{0};
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return PathError("read", name, errno);
  }
}

Error WriteFd(int fd, std::string_view name, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("write", name, errno);
    }
    // After a short write only the tail is left: 3 of 5 bytes taken means another write of 2.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Error();
}

Result<size_t> FdReader::Read(std::span<char> buf) { return ReadFd(fd_, name_, buf); }

Error FdWriter::Write(std::string_view data) { return WriteFd(fd_, name_, data); }

FdReader& Stdin() {
  static FdReader r(STDIN_FILENO, "/dev/stdin");
  return r;
}

FdWriter& Stdout() {
  static FdWriter w(STDOUT_FILENO, "/dev/stdout");
  return w;
}

FdWriter& Stderr() {
  static FdWriter w(STDERR_FILENO, "/dev/stderr");
  return w;
}

}  // namespace rivezara::io

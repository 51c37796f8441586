// Readers and writers over file descriptors, and the error shape of system calls.
#pragma once

#include <string>

#include "platform/io/io.h"

namespace rivezara::io {

// Payload of errors made from a system call's errno, for callers that must tell causes
// apart (for example a missing file).
struct SysErrno {
  int code;
};

// The C library's text for errnum, lower case like the rest of our texts.
std::string ErrnoText(int errnum);

// "<op> <path>: <ErrnoText(errnum)>", carrying SysErrno{errnum}.
Error PathError(std::string_view op, std::string_view path, int errnum);

// read(2) and write(2) with EINTR retried and short writes continued; `name` appears in
// error texts.
Result<size_t> ReadFd(int fd, std::string_view name, std::span<char> buf);
Error WriteFd(int fd, std::string_view name, std::string_view data);

// Reads a descriptor it does not own; `name` appears in error texts.
class FdReader : public Reader {
 public:
  FdReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  Result<size_t> Read(std::span<char> buf) override;

 private:
  int fd_;
  std::string name_;
};

// Writes to a descriptor it does not own, retrying short writes.
class FdWriter : public Writer {
 public:
  FdWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  Error Write(std::string_view data) override;

 private:
  int fd_;
  std::string name_;
};

// The process's standard streams, unbuffered.
FdReader& Stdin();
FdWriter& Stdout();
FdWriter& Stderr();

}  // namespace rivezara::io

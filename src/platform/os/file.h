// Files: opening with requested permissions, reading, writing, seeking, status, and the
// operations on paths. Errors read "<op> <path>: <cause>", the cause in the C library's
// words, lower case ("open /x/y: no such file or directory").
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/io/io.h"

namespace rivezara::os {

using errors::Error;
using errors::Result;

// Cause of operations on a file that was closed: "file already closed".
extern const Error ErrClosed;

// True when the error comes from a system call that found no such file.
bool IsNotExist(const Error& e);
// True when the error comes from a system call that found the name taken (EEXIST).
bool IsExist(const Error& e);

// Cause of OpenRegular on a FIFO, device, socket or directory: "not a regular file".
extern const Error ErrNotRegular;
// What OpenRegular answers for such a path: "open <path>: not a regular file".
Error NotRegular(std::string_view path);

struct FileInfo {
  std::string name;  // last element of the path
  int64_t size = 0;
  mode_t mode = 0;          // type and permission bits as stat reports them
  int64_t mod_time_ns = 0;  // since the Unix epoch
  bool IsDir() const;
  bool IsRegular() const;
};

// An open file descriptor, closed by Close or by the destructor.
class File : public io::ReadWriteCloser {
 public:
  // Read-only.
  static Result<File> Open(std::string path);
  // Read-write, created when absent, truncated. `perm` passes through the process's
  // file-creation mask.
  static Result<File> Create(std::string path, mode_t perm = 0666);
  // Read-write, created new: a name that is taken, by a file or a symbolic link (even one
  // that points nowhere), fails with an error that IsExist and nothing is opened, so
  // nobody who may write the directory can redirect the bytes elsewhere.
  static Result<File> CreateNew(std::string path, mode_t perm);
  // Read-only, and only a regular file (a symbolic link to one is followed). Opening never
  // blocks: a FIFO, device, socket or directory is refused, after checking what was
  // opened (a socket, which cannot be opened, by the open's failure), with an error that
  // Is ErrNotRegular ("open <path>: not a regular file").
  static Result<File> OpenRegular(std::string path);
  // open(2) flags; O_CLOEXEC is always added.
  static Result<File> OpenFile(std::string path, int flags, mode_t perm);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File() override;

  Result<size_t> Read(std::span<char> buf) override;
  Error Write(std::string_view data) override;
  Error Close() override;

  // lseek(2); the new offset.
  Result<int64_t> Seek(int64_t offset, int whence);
  Result<FileInfo> Stat() const;
  Error Truncate(int64_t size);
  // Flushes the file's data and metadata to stable storage.
  Error Sync();

  const std::string& Name() const { return path_; }
  int Fd() const { return fd_; }

 private:
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Error Failed(std::string_view op, int errnum) const;
  Error CheckOpen(std::string_view op) const;

  int fd_ = -1;
  std::string path_;
};

Result<FileInfo> Stat(const std::string& path);
Error Remove(const std::string& path);
Error Rename(const std::string& from, const std::string& to);

// The whole content of a file, read to its end whatever it is.
Result<std::string> ReadFile(const std::string& path);
// The same for a file of at most `limit` bytes, for a file that the operator names: a longer
// one, /dev/zero among them, fails with "read <path>: larger than <limit>" (io::ReadAll) once
// limit + 1 bytes came.
Result<std::string> ReadFile(const std::string& path, size_t limit);
// The content of a regular file, through OpenRegular: no more than the size the file had
// when it was opened, so neither a FIFO nor a file that keeps growing holds the caller.
Result<std::string> ReadRegularFile(const std::string& path);
// Creates or truncates `path` with `perm` (subject to the file-creation mask) and writes
// `data` in one piece. Nothing is flushed to stable storage.
Error WriteFile(const std::string& path, std::string_view data, mode_t perm);

}  // namespace rivezara::os

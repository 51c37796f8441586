/*
 * Wraps file descriptors and path calls so that failures come back as errors naming the operation
 * and the path. The ways of opening a File end in OpenFile, which hands the new descriptor to a
 * File that owns it; fd_ is -1 once it is closed or moved from. Operations on an open file pass
 * CheckOpen first, then make the system call and turn errno into an error through Failed or the io
 * helpers. The whole-file functions at the end are built from these, so an early return closes the
 * file through the destructor.
 */
#include "platform/os/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/io/copy.h"
#include "platform/io/fd.h"

namespace rivezara::os {

const Error ErrClosed = Error::New("file already closed");

// As finds the errno an error carries; an error without one gives null and so answers false.
bool IsNotExist(const Error& e) {
  const io::SysErrno* n = e.As<io::SysErrno>();
  return n != nullptr && n->code == ENOENT;
}

bool IsExist(const Error& e) {
  const io::SysErrno* n = e.As<io::SysErrno>();
  return n != nullptr && n->code == EEXIST;
}

const Error ErrNotRegular = Error::New("not a regular file");

// ErrNotRegular is wrapped as the cause, so callers can test with Is while the text still names
// the path.
Error NotRegular(std::string_view path) {
  return Error::Wrap("open " + std::string(path) + ": " + ErrNotRegular.Text(), ErrNotRegular);
}

bool FileInfo::IsDir() const { return S_ISDIR(mode); }
bool FileInfo::IsRegular() const { return S_ISREG(mode); }

namespace {

// The name is what follows the last slash: "/a/b" gives "b", and a path without a slash is its own
// name. The time joins seconds and nanoseconds: 2 s and 5 ns give 2000000005.
FileInfo InfoOf(const std::string& path, const struct stat& st) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return FileInfo{std::move(name), static_cast<int64_t>(st.st_size), st.st_mode,
                  static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace

Result<File> File::Open(std::string path) { return OpenFile(std::move(path), O_RDONLY, 0); }

Result<File> File::Create(std::string path, mode_t perm) {
  return OpenFile(std::move(path), O_RDWR | O_CREAT | O_TRUNC, perm);
}

Result<File> File::CreateNew(std::string path, mode_t perm) {
  // O_EXCL with O_CREAT refuses a symbolic link as well, wherever it points.
  return OpenFile(std::move(path), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, perm);
}

Result<File> File::OpenRegular(std::string path) {
  // Without O_NONBLOCK, opening a FIFO to read would wait for a writer. O_NOCTTY keeps a terminal
  // from becoming the process's controlling one. `path` is copied, not moved, because the error
  // branch still needs it.
  Result<File> opened = OpenFile(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (!opened.ok()) {
    // A read-only open fails with ENXIO only for what is no regular file: a socket, or a
    // device without its driver.
    const io::SysErrno* n = opened.error().As<io::SysErrno>();
    return n != nullptr && n->code == ENXIO ? NotRegular(path) : opened.error();
  }
  File f = std::move(opened).value();
  struct stat st;
  // The check asks the open descriptor, not the path, so a file swapped in under the same name
  // afterwards cannot change the answer.
  if (::fstat(f.fd_, &st) != 0) return f.Failed("stat", errno);
  if (!S_ISREG(st.st_mode)) return NotRegular(f.path_);
  // Reads of a regular file never block anyway; the flag goes so that nothing later sees it.
  int flags = ::fcntl(f.fd_, F_GETFL);
  if (flags < 0 || ::fcntl(f.fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return f.Failed("fcntl", errno);
  }
  return f;
}

Result<File> File::OpenFile(std::string path, int flags, mode_t perm) {
  int fd;
  // A signal may interrupt a slow open; EINTR is retried and never reaches the caller.
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, perm);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return io::PathError("open", path, errno);
  return File(fd, std::move(path));
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

// The descriptor held so far is closed before the other's is taken over, and its close error is
// dropped. The self check matters: without it, the object would close its own descriptor and then
// keep the number.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

Error File::Failed(std::string_view op, int errnum) const {
  return io::PathError(op, path_, errnum);
}

// Stops a closed or moved-from File before -1 reaches a system call, so the caller sees ErrClosed
// and not a bad-descriptor errno.
Error File::CheckOpen(std::string_view op) const {
  if (fd_ >= 0) return Error();
  return Error::Wrap(std::string(op) + " " + path_ + ": " + ErrClosed.Text(), ErrClosed);
}

Result<size_t> File::Read(std::span<char> buf) {
  RZ_RETURN_IF_ERROR(CheckOpen("read"));
  return io::ReadFd(fd_, path_, buf);
}

Error File::Write(std::string_view data) {
  RZ_RETURN_IF_ERROR(CheckOpen("write"));
  return io::WriteFd(fd_, path_, data);
}

Error File::Close() {
  RZ_RETURN_IF_ERROR(CheckOpen("close"));
  // The descriptor is gone after close(2) whatever it reports, so it is never retried.
  int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? Error() : Failed("close", errno);
}

Result<int64_t> File::Seek(int64_t offset, int whence) {
  RZ_RETURN_IF_ERROR(CheckOpen("seek"));
  off_t pos = ::lseek(fd_, offset, whence);
  if (pos < 0) return Failed("seek", errno);
  return static_cast<int64_t>(pos);
}

Result<FileInfo> File::Stat() const {
  RZ_RETURN_IF_ERROR(CheckOpen("stat"));
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Failed("stat", errno);
  return InfoOf(path_, st);
}

Error File::Truncate(int64_t size) {
  RZ_RETURN_IF_ERROR(CheckOpen("truncate"));
  if (::ftruncate(fd_, size) != 0) return Failed("truncate", errno);
  return Error();
}

Error File::Sync() {
  RZ_RETURN_IF_ERROR(CheckOpen("sync"));
  if (::fsync(fd_) != 0) return Failed("sync", errno);
  return Error();
}

Result<FileInfo> Stat(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return io::PathError("stat", path, errno);
  return InfoOf(path, st);
}

Error Remove(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return Error();
  // rmdir overwrites errno, so unlink's is saved first. For a missing path unlink's ENOENT is
  // reported; for a directory that still has entries, rmdir's "directory not empty".
  int unlink_errno = errno;
  if (::rmdir(path.c_str()) == 0) return Error();
  // A directory answers unlink with EISDIR (or EPERM); then rmdir's cause is the telling one.
  int errnum = unlink_errno == EISDIR || unlink_errno == EPERM ? errno : unlink_errno;
  return io::PathError("remove", path, errnum);
}

Error Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return Error();
  return io::PathError("rename", from + " " + to, errno);
}

namespace {

// Reads `f` to its end, or up to `limit` bytes.
Result<std::string> ReadAll(File& f, size_t limit) {
  std::string data;
  char buf[64 * 1024];
  while (data.size() < limit) {
    // Each read asks for no more than is still allowed: with a limit of 100000, the first asks for
    // 65536 bytes and, if that is filled, the second for 34464.
    const size_t want = std::min(sizeof buf, limit - data.size());
    RZ_ASSIGN_OR_RETURN(size_t n, f.Read(std::span<char>(buf, want)));
    if (n == 0) break;
    data.append(buf, n);
  }
  return data;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  RZ_ASSIGN_OR_RETURN(File f, File::Open(path));
  // npos is the largest size_t, so in practice only the end of the file stops the loop.
  return ReadAll(f, std::string::npos);
}

Result<std::string> ReadFile(const std::string& path, size_t limit) {
  RZ_ASSIGN_OR_RETURN(File f, File::Open(path));
  return io::ReadAll(f, limit, path);
}

Result<std::string> ReadRegularFile(const std::string& path) {
  RZ_ASSIGN_OR_RETURN(File f, File::OpenRegular(path));
  RZ_ASSIGN_OR_RETURN(FileInfo info, f.Stat());
  // A file that shrank after Stat gives fewer bytes: the zero-length read ends the loop early.
  return ReadAll(f, static_cast<size_t>(info.size));
}

Error WriteFile(const std::string& path, std::string_view data, mode_t perm) {
  RZ_ASSIGN_OR_RETURN(File f, File::Create(path, perm));
  RZ_RETURN_IF_ERROR(f.Write(data));
  // The result of Close is returned because some file systems report a failed write only there. If
  // Write itself fails, the destructor closes the file, and what was written so far stays on disk.
  return f.Close();
}

}  // namespace rivezara::os

/*
 * Creates directories, syncs them and renames files, reporting each failure as an Error.
 */
#include "pkg/file/file.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>

#include "platform/io/fd.h"
#include "platform/os/file.h"

namespace rivezara::pkg::file {

Error MkdirAll(const std::string& path) {
  std::error_code ec;
  // This overload reports failure through ec instead of throwing.
  std::filesystem::create_directories(path, ec);
  return ec ? io::PathError("mkdir", path, ec.value()) : Error();
}

Error SyncDir(const std::string& dir) {
  errors::Result<os::File> d = os::File::OpenFile(dir, O_RDONLY, 0);
  if (!d.ok()) return d.error();
  if (Error e = d->Sync()) {
    // An error that carries no system error number cannot be the tolerated EINVAL, so it is
    // returned too.
    const io::SysErrno* cause = e.As<io::SysErrno>();
    if (cause == nullptr || cause->code != EINVAL) return e;
  }
  return d->Close();
}

Error RenameFile(const std::string& from, const std::string& to) { return os::Rename(from, to); }

}  // namespace rivezara::pkg::file

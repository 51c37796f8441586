/*
 * Builds a file beside its destination and renames it into place, with file_ as the sign that a
 * temporary still exists. Once it is empty, Write and Commit give ErrClosed and Abort does
 * nothing, so the destructor can call Abort in every state.
 */
#include "platform/os/atomic.h"

#include <fcntl.h>

namespace rivezara::os {

Result<AtomicFile> AtomicFile::Create(std::string path, mode_t perm) {
  RZ_ASSIGN_OR_RETURN(File f, File::CreateNew(path + ".tmp", perm));
  return AtomicFile(std::move(f), std::move(path));
}

AtomicFile::~AtomicFile() { Abort(); }

Error AtomicFile::Write(std::string_view data) {
  if (!file_) return Error::Wrap("write " + path_ + ": " + ErrClosed.Text(), ErrClosed);
  return file_->Write(data);
}

void AtomicFile::Abort() {
  if (!file_) return;
  // Copied because the name belongs to the File that the next line destroys.
  std::string temp = file_->Name();
  file_.reset();
  (void)Remove(temp);
}

Error AtomicFile::Commit() {
  if (!file_) return Error::Wrap("commit " + path_ + ": " + ErrClosed.Text(), ErrClosed);
  Error e = file_->Sync();
  if (!e) e = file_->Close();
  if (!e) e = Rename(file_->Name(), path_);
  if (e) {
    Abort();
    return e;
  }
  // The temporary name is gone now, so Abort must find nothing to remove. An error from SyncDir
  // still leaves the new file in place.
  file_.reset();
  return SyncDir(DirOf(path_));
}

Error WriteFileAtomic(const std::string& path, std::string_view data, mode_t perm) {
  RZ_ASSIGN_OR_RETURN(AtomicFile f, AtomicFile::Create(path, perm));
  RZ_RETURN_IF_ERROR(f.Write(data));
  return f.Commit();
}

Error SyncDir(const std::string& dir) {
  RZ_ASSIGN_OR_RETURN(File d, File::OpenFile(dir, O_RDONLY | O_DIRECTORY, 0));
  RZ_RETURN_IF_ERROR(d.Sync());
  return d.Close();
}

std::string DirOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // Skips a run of slashes: "a//c" gives slash 2, end 0 and "a"; "/c" finds no other character and
  // gives "/".
  size_t end = path.find_last_not_of('/', slash);
  return end == std::string::npos ? "/" : path.substr(0, end + 1);
}

}  // namespace rivezara::os

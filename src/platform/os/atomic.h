// Files that appear under their final name only once complete.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/os/file.h"

namespace rivezara::os {

// Writes `<path>.tmp` and renames it to `path` on Commit: readers of `path` see either
// the old state or the whole new file. Without a successful Commit the temporary file is
// removed when the object goes away.
//
// The temporary file is always created new (File::CreateNew), never opened through what
// already stands at its name: a leftover of a process that was killed, another writer of
// the same path, or a symbolic link that anyone who may write the directory planted there
// all make Create fail with an error that IsExist, and nothing is written. Such a caller
// chooses another name or gives up; this class never removes a file it did not create.
class AtomicFile : public io::Writer {
 public:
  // Creates the temporary file read-write with `perm` (subject to the file-creation mask).
  static Result<AtomicFile> Create(std::string path, mode_t perm);

  AtomicFile(AtomicFile&& other) noexcept
      : file_(std::exchange(other.file_, std::nullopt)), path_(std::move(other.path_)) {}
  AtomicFile& operator=(AtomicFile&&) = delete;
  ~AtomicFile() override;

  Error Write(std::string_view data) override;

  // Flushes the file to stable storage, closes it, renames it to the final path and
  // flushes the directory so that the rename survives a crash. On a failure before the
  // rename the temporary file is removed.
  Error Commit();

  // Closes and removes the temporary file.
  void Abort();

  const std::string& TempPath() const { return file_->Name(); }

 private:
  AtomicFile(File file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}

  std::optional<File> file_;  // empty once committed or aborted
  std::string path_;
};

// Writes `data` to `path` through an AtomicFile.
Error WriteFileAtomic(const std::string& path, std::string_view data, mode_t perm);

// Flushes a directory's entries (creations, renames, removals) to stable storage.
Error SyncDir(const std::string& dir);

// The path without its last element: "." when it has no directory part, "/" for the root.
std::string DirOf(const std::string& path);

}  // namespace rivezara::os

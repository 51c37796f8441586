// Storage directories: creating them, and durable renames within one.
#pragma once

#include <string>

#include "platform/errors/errors.h"

namespace rivezara::pkg::file {

using errors::Error;

// Creates the directory and any missing parents; one that exists already is no error.
Error MkdirAll(const std::string& path);

// Opens the directory read-only, flushes its entries to stable storage and closes it. An
// open error is returned; a flush refused with EINVAL (file systems that cannot sync a
// directory) counts as success, any other flush error is returned; otherwise the result of
// the close.
Error SyncDir(const std::string& dir);

// Renames `from` to `to`, replacing a file at `to`. The directory is not synced: call
// SyncDir when the rename must survive a crash.
Error RenameFile(const std::string& from, const std::string& to);

}  // namespace rivezara::pkg::file

// Read-only shared mappings of files, for segments and index files. A mapping may be
// longer than its file: the bytes past the file's end read as zero and never fault (see
// os::Mapping for how, and for which later writes show through).
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/mmap.h"

namespace rivezara::pkg::mmap {

using Mapping = os::Mapping;

// Maps `size` bytes of the file at `path` from offset 0, or the whole file when `size` is
// 0. A file of length 0 gives an empty mapping and no error. The file handle is closed
// before returning. Errors of opening, reading the length and mapping come back as they are.
errors::Result<Mapping> Map(const std::string& path, int64_t size);

// Releases a mapping; every view of it is then invalid. The error is the release's.
errors::Error Unmap(Mapping& m);

}  // namespace rivezara::pkg::mmap

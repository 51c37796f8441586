// Read-only memory mappings of files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/file.h"

namespace rivezara::os {

// A shared read-only mapping, unmapped by the destructor or by Unmap. Bytes written to the
// file through a descriptor later are visible in it.
//
// A mapping may be longer than its file: the bytes past the end of the file read as zero
// and reading them never faults. The file's pages are mapped (shared) over the start of a
// read-only anonymous reservation of the full length; a write that grows the file within
// its last mapped page is seen, growth past it reads as zero until the file is mapped again.
//
// Views of data() are valid until the mapping is unmapped or moved from.
class Mapping {
 public:
  // Maps the first `size` bytes of the file, or the whole file when `size` is 0. An empty
  // file maps to no bytes and no error, whatever `size` is. The file is closed before
  // returning; the mapping stays.
  static Result<Mapping> Map(const std::string& path, int64_t size = 0);

  Mapping() = default;
  Mapping(Mapping&& other) noexcept;
  Mapping& operator=(Mapping&& other) noexcept;
  ~Mapping();

  std::string_view data() const { return {static_cast<const char*>(addr_), size_}; }

  // Releases the mapping now and returns the error of the release; a mapping that holds
  // nothing answers no error.
  Error Unmap();

 private:
  Mapping(void* addr, size_t size, std::string path)
      : addr_(addr), size_(size), path_(std::move(path)) {}

  void* addr_ = nullptr;
  size_t size_ = 0;
  std::string path_;  // for error texts
};

}  // namespace rivezara::os

// Read-only memory mappings of files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/file.h"

namespace rivezara::os {

// A shared read-only mapping, unmapped by the destructor. Bytes written to the file
// through a descriptor later are visible in it.
class Mapping {
 public:
  // Maps the first `size` bytes of the file, or the whole file when `size` is 0. An empty
  // file maps to no bytes and no error, whatever `size` is. The file is closed before
  // returning; the mapping stays.
  static Result<Mapping> Map(const std::string& path, int64_t size = 0);

  Mapping(Mapping&& other) noexcept;
  Mapping& operator=(Mapping&& other) noexcept;
  ~Mapping();

  std::string_view data() const { return {static_cast<const char*>(addr_), size_}; }

 private:
  Mapping(void* addr, size_t size) : addr_(addr), size_(size) {}
  void Unmap();

  void* addr_ = nullptr;
  size_t size_ = 0;
};

}  // namespace rivezara::os

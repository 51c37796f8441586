#include "platform/os/mmap.h"

#include <sys/mman.h>

#include <cerrno>
#include <utility>

#include "platform/io/fd.h"

namespace rivezara::os {

Result<Mapping> Mapping::Map(const std::string& path, int64_t size) {
  RZ_ASSIGN_OR_RETURN(File f, File::Open(path));
  RZ_ASSIGN_OR_RETURN(FileInfo info, f.Stat());
  if (info.size == 0) return Mapping(nullptr, 0);
  size_t length = static_cast<size_t>(size == 0 ? info.size : size);
  void* addr = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, f.Fd(), 0);
  if (addr == MAP_FAILED) return io::PathError("mmap", path, errno);
  return Mapping(addr, length);
}

Mapping::Mapping(Mapping&& other) noexcept
    : addr_(std::exchange(other.addr_, nullptr)), size_(std::exchange(other.size_, 0)) {}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    Unmap();
    addr_ = std::exchange(other.addr_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Mapping::~Mapping() { Unmap(); }

void Mapping::Unmap() {
  if (addr_ != nullptr) ::munmap(addr_, size_);
  addr_ = nullptr;
}

}  // namespace rivezara::os

/*
 * Maps a file read-only into memory, if asked at a length beyond the file's end. Map sizes the
 * file through File and chooses between one file mapping and a file mapping laid over a
 * zero-filled reservation. The Mapping owns the whole address range, and Unmap, the destructor and
 * move assignment release it in one call.
 */
#include "platform/os/mmap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/io/fd.h"

namespace rivezara::os {

namespace {

// With 4096-byte pages, 1 and 4096 give 4096, and 4097 gives 8192.
size_t PageRounded(size_t n) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

}  // namespace

Result<Mapping> Mapping::Map(const std::string& path, int64_t size) {
  RZ_ASSIGN_OR_RETURN(File f, File::Open(path));
  RZ_ASSIGN_OR_RETURN(FileInfo info, f.Stat());
  // mmap refuses a length of zero, so an empty file gets a Mapping that holds nothing.
  if (info.size == 0) return Mapping();
  const size_t length = static_cast<size_t>(size <= 0 ? info.size : size);
  const size_t file_pages = PageRounded(static_cast<size_t>(info.size));
  if (length <= file_pages) {
    void* addr = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, f.Fd(), 0);
    if (addr == MAP_FAILED) return io::PathError("mmap", path, errno);
    return Mapping(addr, length, path);
  }
  // Pages wholly past the end of a file fault when touched through a file mapping, so the
  // tail comes from an anonymous reservation, which reads as zero.
  void* addr = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (addr == MAP_FAILED) return io::PathError("mmap", path, errno);
  // Owns the reservation before the next step, so a failure there still unmaps it.
  Mapping m(addr, length, path);
  // MAP_FIXED replaces the start of the reservation in place; it stays inside because length >
  // file_pages here.
  if (::mmap(addr, file_pages, PROT_READ, MAP_SHARED | MAP_FIXED, f.Fd(), 0) == MAP_FAILED) {
    return io::PathError("mmap", path, errno);
  }
  return m;
}

Mapping::Mapping(Mapping&& other) noexcept
    : addr_(std::exchange(other.addr_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      path_(std::move(other.path_)) {}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    (void)Unmap();
    addr_ = std::exchange(other.addr_, nullptr);
    size_ = std::exchange(other.size_, 0);
    path_ = std::move(other.path_);
  }
  return *this;
}

Mapping::~Mapping() { (void)Unmap(); }

Error Mapping::Unmap() {
  if (addr_ == nullptr) return Error();
  const int rc = ::munmap(addr_, size_);
  // Cleared even when munmap failed, so the destructor does not try the range again.
  addr_ = nullptr;
  size_ = 0;
  if (rc != 0) return io::PathError("munmap", path_, errno);
  return Error();
}

}  // namespace rivezara::os

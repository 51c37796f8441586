/*
 * Forwards mapping and unmapping to the os layer, adding no checks itself.
 */
#include "pkg/mmap/mmap.h"

namespace rivezara::pkg::mmap {

errors::Result<Mapping> Map(const std::string& path, int64_t size) {
  return Mapping::Map(path, size);
}

errors::Error Unmap(Mapping& m) { return m.Unmap(); }

}  // namespace rivezara::pkg::mmap

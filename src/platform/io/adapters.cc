/*
 * Serves reads from a text in memory, collects writes into one, and reports how many bytes a write
 * got through.
 */
#include "platform/io/adapters.h"

#include <algorithm>
#include <cstring>

namespace rivezara::io {

Result<size_t> StringReader::Read(std::span<char> buf) {
  size_t n = std::min(buf.size(), rest_.size());
  std::memcpy(buf.data(), rest_.data(), n);
  rest_.remove_prefix(n);
  return n;
}

Error StringWriter::Write(std::string_view data) {
  data_.append(data);
  return Error();
}

Written WriteCounted(Writer& w, std::string_view data) {
  if (auto* p = dynamic_cast<PartialWriter*>(&w)) return p->WriteCounted(data);
  Error err = w.Write(data);
  // The count is worked out before err is moved from, since braces evaluate from left to right.
  return {err ? 0 : data.size(), std::move(err)};
}

Written CountingWriter::WriteCounted(std::string_view data) {
  // The io:: prefix is needed: the member of the same name hides the free function.
  Written w = io::WriteCounted(inner_, data);
  Total += static_cast<int64_t>(w.n);
  return w;
}

}  // namespace rivezara::io

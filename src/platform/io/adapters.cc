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

Error CountingWriter::Write(std::string_view data) {
  RZ_RETURN_IF_ERROR(inner_.Write(data));
  total_ += static_cast<int64_t>(data.size());
  return Error();
}

}  // namespace rivezara::io

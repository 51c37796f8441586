#include "rpc/internal/codec.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <limits>
#include <vector>

namespace rivezara::rpc::internal {
namespace {

// The runtime lists missing fields as paths ("Tasks[0].Source", required fields of a
// message before those of the messages it holds); the error names the leaf.
errors::Error RequiredNotSet(const google::protobuf::Message& m) {
  std::vector<std::string> missing;
  m.FindInitializationErrors(&missing);
  std::string_view path = missing.empty() ? std::string_view() : missing.front();
  if (size_t dot = path.rfind('.'); dot != std::string_view::npos) path.remove_prefix(dot + 1);
  return errors::Errorf("proto: required field \"{}\" not set", path);
}

}  // namespace

errors::Result<std::string> Marshal(const google::protobuf::Message& m) {
  if (!m.IsInitialized()) return RequiredNotSet(m);
  std::string out;
  if (!m.SerializePartialToString(&out)) {
    return errors::Errorf("proto: cannot encode {}", m.GetDescriptor()->full_name());
  }
  return out;
}

errors::Error Unmarshal(std::string_view data, google::protobuf::Message& m) {
  // The runtime takes an int length; anything longer cannot be a message of this schema.
  if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
      !m.ParsePartialFromArray(data.data(), static_cast<int>(data.size()))) {
    return errors::Errorf("proto: cannot decode {}: malformed input",
                          m.GetDescriptor()->full_name());
  }
  if (!m.IsInitialized()) return RequiredNotSet(m);
  return errors::Error();
}

std::string Text(const google::protobuf::Message& m) { return m.ShortDebugString(); }

}  // namespace rivezara::rpc::internal

#include "rpc/internal/codec.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <limits>
#include <memory>
#include <vector>

#include "data.pb.h"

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

// A SpanContext's ids are plain values: a record whose id was never set holds 0, which
// proto2 cannot say, as the runtime takes an unset required field for a missing one.
// Writes 0 into every unset id of every span context that `m` holds, at any depth.
void FillSpanContexts(google::protobuf::Message& m) {
  const google::protobuf::Descriptor* d = m.GetDescriptor();
  const google::protobuf::Reflection* r = m.GetReflection();
  if (d == ::rpc::SpanContext::descriptor()) {
    for (int i = 0; i < d->field_count(); ++i) {
      if (!r->HasField(m, d->field(i))) r->SetUInt64(&m, d->field(i), 0);
    }
    return;
  }
  std::vector<const google::protobuf::FieldDescriptor*> fields;
  r->ListFields(m, &fields);
  for (const google::protobuf::FieldDescriptor* f : fields) {
    if (f->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (!f->is_repeated()) {
      FillSpanContexts(*r->MutableMessage(&m, f));
      continue;
    }
    for (int i = 0; i < r->FieldSize(m, f); ++i) {
      FillSpanContexts(*r->MutableRepeatedMessage(&m, f, i));
    }
  }
}

}  // namespace

errors::Result<std::string> Marshal(const google::protobuf::Message& m) {
  // Only an incomplete message can hold a span context with an unset id: the copy that
  // fills them in is made for those alone.
  std::unique_ptr<google::protobuf::Message> filled;
  const google::protobuf::Message* encoded = &m;
  if (!m.IsInitialized()) {
    filled.reset(m.New());
    filled->CopyFrom(m);
    FillSpanContexts(*filled);
    if (!filled->IsInitialized()) return RequiredNotSet(*filled);
    encoded = filled.get();
  }
  std::string out;
  if (!encoded->SerializePartialToString(&out)) {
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

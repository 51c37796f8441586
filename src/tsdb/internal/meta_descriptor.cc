// The schema's descriptor and its registration at start.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/unknown_field_set.h>

#include "platform/protodesc/descriptor.h"
#include "storage/reads/datatypes/protowire/registry.h"
#include "tsdb/internal/meta.h"

namespace rivezara::tsdb::internal {

namespace {

namespace pb = google::protobuf;

// The path protoc compiled the schema under, which keeps it apart from the other schemas
// named "internal/meta.proto" in libprotobuf's own pool.
constexpr char kGeneratedFile[] = "tsdb/internal/meta.proto";

// The code generator's switches for generated encoders, decoders and size operations.
constexpr int kGeneratorOptions[] = {63017, 63018, 63020};

// The description this schema registers: the shared file name, the generator's switches on.
void AsRegistered(pb::FileDescriptorProto& proto) {
  proto.set_name(std::string(kMetaFile));
  pb::UnknownFieldSet* options =
      proto.mutable_options()->GetReflection()->MutableUnknownFields(proto.mutable_options());
  for (int option : kGeneratorOptions) options->AddVarint(option, 1);
}

}  // namespace

const std::string& MetaFileDescriptor() {
  const pb::FileDescriptor* file =
      pb::DescriptorPool::generated_pool()->FindFileByName(kGeneratedFile);
  if (file == nullptr) errors::Panic("the storage schema is not linked in");
  return protodesc::CompressedFile(*file, AsRegistered);
}

namespace {

[[maybe_unused]] const bool kRegistered = [] {
  for (std::string_view name : {Series::kFullName, Tag::kFullName, MeasurementFields::kFullName,
                                Field::kFullName, MeasurementFieldSet::kFullName}) {
    protowire::RegisterType(name);
  }
  protowire::RegisterFile(kMetaFile, MetaFileDescriptor());
  return true;
}();

}  // namespace

}  // namespace rivezara::tsdb::internal

// The schema's descriptor and its registration at start.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/unknown_field_set.h>

#include "platform/gzip/writer.h"
#include "platform/io/adapters.h"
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

std::string Gzip(const std::string& data) {
  io::StringWriter out;
  gzip::WriterOptions options;
  options.threads = 1;
  gzip::Writer z(out, options);
  if (Error e = z.Write(data); e || (e = z.Close())) {
    errors::Panic("gzip of the storage schema's descriptor: " + e.Text());
  }
  return out.str();
}

}  // namespace

const std::string& MetaFileDescriptor() {
  static const std::string* bytes = [] {
    const pb::FileDescriptor* file =
        pb::DescriptorPool::generated_pool()->FindFileByName(kGeneratedFile);
    if (file == nullptr) errors::Panic("the storage schema is not linked in");
    pb::FileDescriptorProto proto;
    file->CopyTo(&proto);
    file->CopyJsonNameTo(&proto);
    proto.set_name(std::string(kMetaFile));
    for (int option : kGeneratorOptions) {
      proto.mutable_options()
          ->GetReflection()
          ->MutableUnknownFields(proto.mutable_options())
          ->AddVarint(option, 1);
    }
    return new std::string(Gzip(proto.SerializeAsString()));
  }();
  return *bytes;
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

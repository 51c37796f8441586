/*
 * Rebuilds messages from their encoding at run time, using the schemas linked into the process but
 * with looser rules for text. A type name goes to a descriptor pool, which pulls the schema file
 * through a database that edits a copy of it, and a dynamic message of that type then parses the
 * bytes. Text output, generic encoding and merging share this one parser. The compressed
 * descriptors bypass it and come from the unedited generated pool.
 */
#include "storage/reads/datatypes/protowire/runtime.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <memory>

#include "platform/errors/errors.h"
#include "platform/protodesc/descriptor.h"

namespace rivezara::storage::reads::datatypes::protowire {

namespace {

namespace pb = google::protobuf;

// Serves the generated schema files with every string field turned into bytes and map entries
// into plain messages: the runtime then parses texts that are not UTF-8 (which this system
// never checks) and still prints them as quoted strings.
class LenientDatabase : public pb::DescriptorDatabase {
 public:
  bool FindFileByName(const std::string& name, pb::FileDescriptorProto* out) override {
    return Copy(pb::DescriptorPool::generated_pool()->FindFileByName(name), out);
  }
  bool FindFileContainingSymbol(const std::string& symbol, pb::FileDescriptorProto* out) override {
    return Copy(pb::DescriptorPool::generated_pool()->FindFileContainingSymbol(symbol), out);
  }
  bool FindFileContainingExtension(const std::string&, int, pb::FileDescriptorProto*) override {
    return false;
  }

 private:
  static void Relax(pb::DescriptorProto* message) {
    // Protobuf does not allow bytes as a map key, so the map marking must go before the key's type
    // changes. The field is then an ordinary repeated message, which has the same wire format.
    if (message->options().map_entry()) message->mutable_options()->clear_map_entry();
    for (auto& field : *message->mutable_field()) {
      if (field.type() == pb::FieldDescriptorProto::TYPE_STRING) {
        field.set_type(pb::FieldDescriptorProto::TYPE_BYTES);
      }
    }
    // Map entry types are themselves nested types, so this recursion is what reaches them.
    for (auto& nested : *message->mutable_nested_type()) Relax(&nested);
  }

  static bool Copy(const pb::FileDescriptor* file, pb::FileDescriptorProto* out) {
    if (file == nullptr) return false;
    // Edits go to this copy only; the descriptors of the generated pool stay as they are.
    file->CopyTo(out);
    for (auto& message : *out->mutable_message_type()) Relax(&message);
    return true;
  }
};

class LenientRuntime {
 public:
  static LenientRuntime& Get() {
    static LenientRuntime* runtime = new LenientRuntime();
    return *runtime;
  }

  // A new empty message of the named type, or null for an unknown name.
  std::unique_ptr<pb::Message> New(std::string_view full_name) {
    // The pool asks the database for a file the first time one of its types is needed, and keeps
    // the result for later calls.
    const pb::Descriptor* d = pool_.FindMessageTypeByName(std::string(full_name));
    if (d == nullptr) return nullptr;
    // The factory owns the prototype, while the caller owns the new message. The message relies on
    // the factory's type data, which stays valid because the runtime object is never destroyed.
    return std::unique_ptr<pb::Message>(factory_.GetPrototype(d)->New());
  }

  errors::Result<std::unique_ptr<pb::Message>> Parse(std::string_view full_name,
                                                     std::string_view encoded) {
    auto m = New(full_name);
    if (m == nullptr) return errors::Errorf("proto: unknown message type {}", full_name);
    // The partial form accepts a message whose required fields are missing.
    if (!m->ParsePartialFromArray(encoded.data(), static_cast<int>(encoded.size()))) {
      return errors::Errorf("proto: cannot parse {}", full_name);
    }
    return m;
  }

 private:
  LenientRuntime() : pool_(&database_), factory_(&pool_) {}

  // Declaration order matters: the pool keeps a pointer to the database and the factory one to the
  // pool, so they must be constructed in this order and destroyed in reverse.
  LenientDatabase database_;
  pb::DescriptorPool pool_;
  pb::DynamicMessageFactory factory_;
};

}  // namespace

std::string CompressedFileDescriptor(std::string_view file) {
  const pb::FileDescriptor* d =
      pb::DescriptorPool::generated_pool()->FindFileByName(std::string(file));
  if (d == nullptr) errors::Panic(fmt::format("proto: schema file {} is not linked in", file));
  return protodesc::CompressedFile(*d);
}

std::string CompactText(std::string_view full_name, std::string_view encoded) {
  auto m = LenientRuntime::Get().Parse(full_name, encoded);
  // A failed parse puts the error's text in place of the message, so the result suits display
  // only.
  return m.ok() ? (*m)->ShortDebugString() : m.error().Text();
}

errors::Result<std::string> DeterministicEncode(std::string_view full_name,
                                                std::string_view encoded) {
  RZ_ASSIGN_OR_RETURN(auto m, LenientRuntime::Get().Parse(full_name, encoded));
  std::string out;
  {
    // The inner scope destroys the coded stream before the string is returned; only then is the
    // unused buffer space trimmed from it.
    pb::io::StringOutputStream stream(&out);
    pb::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    m->SerializePartialToCodedStream(&coded);
  }
  return out;
}

errors::Result<std::string> Merge(std::string_view full_name, std::string_view dst,
                                  std::string_view src) {
  // Both sides are parsed before anything is merged, so a bad input on either side gives an error
  // and no partial result.
  RZ_ASSIGN_OR_RETURN(auto into, LenientRuntime::Get().Parse(full_name, dst));
  RZ_ASSIGN_OR_RETURN(auto from, LenientRuntime::Get().Parse(full_name, src));
  into->MergeFrom(*from);
  return into->SerializePartialAsString();
}

}  // namespace rivezara::storage::reads::datatypes::protowire

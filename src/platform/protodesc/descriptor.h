// The `Descriptor` and `EnumDescriptor` operations of generated protocol-buffer types: the
// gzip-compressed serialized FileDescriptorProto of the type's schema file, and the type's
// index path in that file. One implementation serves every schema of the system.
//
// The bytes come from the file as the generated pool registered it (FileDescriptor::CopyTo,
// with every field's JSON name written out), so the name inside them is the registered one:
// the schemas that share a short file name are compiled under their source paths
// ("meta/internal/meta.proto", ...), since one pool cannot hold two files of one name.
//
// A path starts at the index of the outermost message among the file's top-level messages
// (or of the enum among the top-level enums) and goes down through nested messages; an enum's
// last element is its index among the enums of the message that holds it. So the enum nested
// first in the file's first message has the path 0, 0.
//
//   protodesc::DescriptorRef d = protodesc::Descriptor(command);     // any generated message
//   protodesc::DescriptorRef e = protodesc::EnumDescriptor(::meta::Command_Type{});
#pragma once

#include <google/protobuf/generated_enum_reflection.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace google::protobuf {
class Descriptor;
class FileDescriptor;
class FileDescriptorProto;
class Message;
}  // namespace google::protobuf

namespace rivezara::protodesc {

// A schema file's compressed descriptor and a type's index path in it. `compressed` views
// bytes cached for the life of the process.
struct DescriptorRef {
  std::string_view compressed;
  std::vector<int> path;
};

// A change a schema makes to its file's description before it is compressed (a file name
// of its own, options the generated pool does not keep). A plain function: it is part of the
// cache key, so one file with one edit is built once.
using Edit = void (*)(google::protobuf::FileDescriptorProto&);

// The compressed serialized description of `file`, which must belong to the generated pool
// (files of other pools may go away; the cache would then serve a stale entry). Built on the
// first call for each file and edit, then cached: safe to call from any thread.
const std::string& CompressedFile(const google::protobuf::FileDescriptor& file,
                                  Edit edit = nullptr);

// The descriptor of a generated message type or of a message of one.
DescriptorRef Descriptor(const google::protobuf::Descriptor& type);
DescriptorRef Descriptor(const google::protobuf::Message& message);

// The descriptor of a generated enum type, or of any value of one.
DescriptorRef EnumDescriptor(const google::protobuf::EnumDescriptor& type);
template <class E>
requires std::is_enum_v<E> DescriptorRef EnumDescriptor(E) {
  return EnumDescriptor(*google::protobuf::GetEnumDescriptor<E>());
}

}  // namespace rivezara::protodesc

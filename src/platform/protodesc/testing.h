// Checks of the descriptor operations for the tests of the schema packages. The bytes are
// read back independently: gunzipped, parsed as a FileDescriptorProto, and the path followed
// through its message and enum lists.
#pragma once

#include <google/protobuf/descriptor.pb.h>

#include <string>
#include <string_view>
#include <vector>

namespace rivezara::protodesc::testing {

// The file description inside compressed bytes; a test failure (and an empty description)
// when they do not gunzip or parse.
google::protobuf::FileDescriptorProto Unpack(std::string_view compressed);

// The full name ("package.Outer.Inner") of the message, or with `is_enum` of the enum, that
// `path` leads to in `file`; empty when the path leads nowhere.
std::string FullNameAt(const google::protobuf::FileDescriptorProto& file,
                       const std::vector<int>& path, bool is_enum);

// For every message and enum of `file`, nested ones included: Descriptor (EnumDescriptor)
// gives the file's compressed bytes, whose description carries the registered file name, and
// a path that leads in them to the type's own full name.
void ExpectEveryTypeAtItsPath(const google::protobuf::FileDescriptor& file);

}  // namespace rivezara::protodesc::testing

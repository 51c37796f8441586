// The data nodes' RPC messages as the protocol-buffers runtime knows them: the generated
// type of each message code and the schema's compressed file descriptor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace google::protobuf {
class Descriptor;
class Message;
}  // namespace google::protobuf

namespace rivezara::rpc::internal {

// The schema's registration key in the generated pool.
inline constexpr char kSchemaFile[] = "data.proto";

// The generated type of the message coded `code`, or nullptr when the code names none.
const google::protobuf::Descriptor* MessageDescriptor(uint8_t code);

// A new, empty message of the type coded `code`, or nullptr when the code names none.
std::unique_ptr<google::protobuf::Message> NewMessage(uint8_t code);

// The schema's file descriptor, serialised and gzip-compressed. A message's place in it is
// its descriptor's index().
const std::string& CompressedFileDescriptor();

}  // namespace rivezara::rpc::internal

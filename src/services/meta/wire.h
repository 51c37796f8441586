// Decoding and encoding of generated messages with this system's failure rules: bytes that
// are not a complete message, or that lack a required field at any depth, are an error, and
// so is encoding a message with a required field unset. Nothing is logged.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/errors/result.h"

namespace google::protobuf {
class MessageLite;
}

namespace rivezara::services::meta {

// Fills `msg` (cleared first) from `data`; on an error `msg` holds no meaning.
errors::Error ParseMessage(std::string_view data, google::protobuf::MessageLite* msg);

errors::Result<std::string> SerializeMessage(const google::protobuf::MessageLite& msg);

}  // namespace rivezara::services::meta

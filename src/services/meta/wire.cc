/*
 * Wraps protobuf's partial parse and serialize calls and turns their failures into Error values,
 * with the required-field check made separately: after parsing, and before serializing.
 */
#include "services/meta/wire.h"

#include <google/protobuf/message_lite.h>

#include <climits>

namespace rivezara::services::meta {

using errors::Error;

Error ParseMessage(std::string_view data, google::protobuf::MessageLite* msg) {
  // The partial parser does not log a missing required field; the check below reports it.
  if (data.size() > INT_MAX ||
      !msg->ParsePartialFromArray(data.data(), static_cast<int>(data.size()))) {
    // The size test runs first because the parser takes an int length, to which a larger size
    // could not be converted intact.
    return Error::New("proto: cannot parse invalid wire-format data");
  }
  if (!msg->IsInitialized()) {
    return errors::Errorf("proto: required field not set: {}", msg->InitializationErrorString());
  }
  return Error();
}

errors::Result<std::string> SerializeMessage(const google::protobuf::MessageLite& msg) {
  if (!msg.IsInitialized()) {
    return errors::Errorf("proto: required field not set: {}", msg.InitializationErrorString());
  }
  std::string out;
  if (!msg.SerializePartialToString(&out)) {
    return Error::New("proto: message too large to encode");
  }
  return out;
}

}  // namespace rivezara::services::meta

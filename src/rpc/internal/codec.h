// Encoding and decoding of the data nodes' RPC messages with this system's error texts.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace rivezara::rpc::internal {

// The binary encoding of `m`: known fields in field-number order, then the unknown fields
// it holds. Fails with "proto: required field \"<name>\" not set", naming the first absent
// required field, when `m` or a message it holds is incomplete. The ids of a SpanContext,
// wherever it sits, are plain values: one never set is written as 0 (`m` is unchanged).
errors::Result<std::string> Marshal(const google::protobuf::Message& m);

// Resets `m` and decodes `data` into it; unknown fields are kept. Fails on malformed input,
// and with "proto: required field \"<name>\" not set" when a required field of `m` or of a
// message it holds is absent once the whole input is read.
errors::Error Unmarshal(std::string_view data, google::protobuf::Message& m);

// The compact one-line text form: each present field as `Name: value`, blank-separated.
std::string Text(const google::protobuf::Message& m);

}  // namespace rivezara::rpc::internal

// The well-known any message: a type URL and an encoded value, carried unread.
// Wire: 0A type_url, 12 value, each written when not empty.
#pragma once

#include <string>
#include <string_view>

#include "storage/reads/datatypes/protowire/message.h"

namespace rivezara::storage::reads::datatypes {

struct Any : protowire::Message<Any> {
  static constexpr std::string_view kFullName = "google.protobuf.Any";
  static constexpr std::string_view kFile = "google/protobuf/any.proto";
  static constexpr int kPath[] = {0};

  std::string TypeUrl;
  std::string Value;

  size_t Size() const;
  void EncodeTo(protowire::Writer& w) const;
  errors::Error Unmarshal(std::string_view data);
};

}  // namespace rivezara::storage::reads::datatypes

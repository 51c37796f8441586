/*
 * Turns command kinds into text and back, and reads the kind out of a log envelope. CommandType
 * builds one table from the generated enum descriptor; String and UnmarshalJSON then only search
 * it. A failed decode returns an error that quotes the offending input.
 */
#include "services/meta/command.h"

#include <google/protobuf/descriptor.h>

#include <algorithm>

#include "platform/fmt/fmt.h"
#include "platform/json/json.h"
#include "services/meta/internal/meta.pb.h"

namespace rivezara::services::meta {

namespace {

constexpr std::string_view kEnumName = "Command_Type";

// The JSON text back-quoted when it can be, quoted otherwise.
std::string BackQuote(std::string_view s) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, count as a
  // control character and force the quoted form.
  const bool plain = std::none_of(s.begin(), s.end(), [](char c) {
    return c == '`' || (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
  });
  if (!plain) return fmt::Quote(s);
  std::string out;
  out.reserve(s.size() + 2);
  out += '`';
  out.append(s);
  out += '`';
  return out;
}

}  // namespace

const errors::Error ErrMissingExtension = errors::Error::New("proto: missing extension");

errors::Error ErrUnrecognizedKind(std::string_view name) {
  return errors::Errorf("unrecognized enum {} value {}", kEnumName, fmt::Quote(name));
}

CommandTypes::CommandTypes(const google::protobuf::EnumDescriptor* type) {
  for (int i = 0; i < type->value_count(); ++i) {
    const google::protobuf::EnumValueDescriptor* v = type->value(i);
    names_.emplace(v->number(), v->name());
    values_.emplace(v->name(), v->number());
  }
}

std::string CommandTypes::String(int32_t type) const {
  auto it = names_.find(type);
  return it == names_.end() ? std::to_string(type) : it->second;
}

errors::Error CommandTypes::UnmarshalJSON(std::string_view json, int32_t* type) const {
  const size_t start = json.find_first_not_of(" \t\r\n");
  if (start != std::string_view::npos && json[start] == '"') {
    std::string name;
    if (errors::Error e = json::Unmarshal(json, name)) return e;
    auto it = values_.find(name);
    if (it == values_.end()) {
      return ErrUnrecognizedKind(name);
    }
    *type = it->second;
    return errors::Error();
  }
  int32_t n = 0;
  // null would leave the number as it was: it is no kind either.
  const bool null = start != std::string_view::npos && json.substr(start, 4) == "null";
  // The test for null comes first, so Unmarshal is not reached for it. The number is read into a
  // local, so a failed read leaves the caller's value alone.
  if (null || json::Unmarshal(json, n)) {
    return errors::Errorf("cannot unmarshal {} into enum {}", BackQuote(json), kEnumName);
  }
  *type = n;
  return errors::Error();
}

const CommandTypes& CommandType() {
  // Built on the first call; C++ runs this initialisation once even when several threads arrive
  // together.
  static const CommandTypes types(::meta::Command_Type_descriptor());
  return types;
}

int32_t GetType(const ::meta::Command* cmd) {
  return cmd != nullptr && cmd->has_type() ? cmd->type() : ::meta::Command_Type_CreateNodeCommand;
}

}  // namespace rivezara::services::meta

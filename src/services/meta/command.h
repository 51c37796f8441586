// The command logs' kinds of command. A log record is a Command message whose `type`
// names the kind and whose extension numbered 100 + type holds the kind's own message
// (the base catalogue's log: services/meta/internal/meta.proto, package meta; the cluster
// document's: meta/internal/meta.proto, package zorevovedi). `type` is kept as a plain
// 32-bit number, so kinds outside a schema's table decode and survive a round trip; the
// table itself is the schema's nested enum Command.Type.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/errors/result.h"

namespace google::protobuf {
class EnumDescriptor;
}

namespace meta {
class Command;
}

namespace rivezara::services::meta {

// One schema's table of kinds (Command_Type): built once from the schema's enum and
// read-only afterwards, so it may be shared between threads.
class CommandTypes {
 public:
  explicit CommandTypes(const google::protobuf::EnumDescriptor* type);

  // Command_Type_name and Command_Type_value.
  const std::map<int32_t, std::string>& Names() const { return names_; }
  const std::map<std::string, int32_t, std::less<>>& Values() const { return values_; }

  // The kind's name; the decimal digits of a number the table lacks.
  std::string String(int32_t type) const;
  // A JSON string holding a kind's name, or any JSON number that is a 32-bit integer
  // (whether the table holds it or not). On an error `*type` is unchanged.
  errors::Error UnmarshalJSON(std::string_view json, int32_t* type) const;
  // Written as JSON, a kind is its number.
  static std::string MarshalJSON(int32_t type) { return std::to_string(type); }

 private:
  std::map<int32_t, std::string> names_;
  std::map<std::string, int32_t, std::less<>> values_;
};

// "unrecognized enum Command_Type value %q": a JSON string that names no kind.
errors::Error ErrUnrecognizedKind(std::string_view name);

// `msg`, or for null the message's default instance, so that every getter of an absent
// message gives its field's default: OrDefault(cmd).name().
template <class Message>
const Message& OrDefault(const Message* msg) {
  return msg != nullptr ? *msg : Message::default_instance();
}

// "proto: missing extension": the envelope holds no command message of the kind asked for.
extern const errors::Error ErrMissingExtension;

// The command message of type `Msg` that `cmd` carries in `Msg`'s extension, for either
// schema's envelope: GetCommand<::meta::DropShardCommand>(&cmd). An envelope that holds no
// such extension (one of another kind, or one that carries nothing) and a null envelope
// give ErrMissingExtension, never an empty command. The message is owned by `cmd` and lives
// while `cmd` does and its extensions are not changed.
template <class Msg, class Envelope>
errors::Result<const Msg*> GetCommand(const Envelope* cmd) {
  if (cmd == nullptr || !cmd->HasExtension(Msg::command)) return ErrMissingExtension;
  return &cmd->GetExtension(Msg::command);
}

// The base catalogue's kinds.
const CommandTypes& CommandType();

// The kind of `cmd`: CreateNodeCommand (1) when `type` is unset or `cmd` is null.
int32_t GetType(const ::meta::Command* cmd);

}  // namespace rivezara::services::meta

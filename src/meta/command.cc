/*
 * Gives the table of command kinds from the schema's enum and reads an envelope's type and
 * version, with defaults for a null message.
 */
#include "meta/command.h"

#include "meta/internal/meta.pb.h"

namespace rivezara::meta {

const services::meta::CommandTypes& CommandType() {
  // Built on the first call and shared by later ones.
  static const services::meta::CommandTypes types(::zorevovedi::Command_Type_descriptor());
  return types;
}

int32_t GetType(const ::zorevovedi::Command* cmd) {
  return cmd != nullptr && cmd->has_type() ? cmd->type()
                                           : ::zorevovedi::Command_Type_CreateDatabaseCommand;
}

uint32_t GetVersion(const ::zorevovedi::Command* cmd) {
  return cmd != nullptr ? cmd->version() : 1;  // the schema's default when unset
}

}  // namespace rivezara::meta

// The cluster document's command log (meta/internal/meta.proto, package zorevovedi): the
// kinds of command and the envelope's getters. The record layout and the shared
// CommandTypes are described in services/meta/command.h.
#pragma once

#include <cstdint>

#include "services/meta/command.h"

namespace zorevovedi {
class Command;
}

namespace rivezara::meta {

// The command message an envelope carries, or ErrMissingExtension: the same for both
// schemas (services/meta/command.h).
using services::meta::ErrMissingExtension;
using services::meta::GetCommand;

// The cluster document's kinds (53, from 3 to 57 without 19 and 20).
const services::meta::CommandTypes& CommandType();

// The kind of `cmd`: CreateDatabaseCommand (3) when `type` is unset or `cmd` is null.
int32_t GetType(const ::zorevovedi::Command* cmd);
// The record's version: 1 when unset or `cmd` is null.
uint32_t GetVersion(const ::zorevovedi::Command* cmd);

}  // namespace rivezara::meta

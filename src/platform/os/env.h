// The process's user, host and environment.
#pragma once

#include <optional>
#include <string>

#include "platform/errors/result.h"

namespace rivezara::os {

// The home directory of the process's user from the user database, else $HOME; an error
// when neither gives one.
errors::Result<std::string> HomeDir();

// The kernel's host name.
errors::Result<std::string> Hostname();

// The value of an environment variable, or none when it is not set.
std::optional<std::string> LookupEnv(const std::string& name);

}  // namespace rivezara::os

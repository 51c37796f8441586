// The word "copy-shard-status": the shard copies in progress, as a table.
#pragma once

#include <string>
#include <vector>

#include "cmd/verezer-era/config/config.h"
#include "platform/errors/errors.h"
#include "platform/io/io.h"

namespace rivezara::cmd::verezer_era::status {

struct Command {
  config::Config c;
  io::Writer* Stdout = nullptr;
  io::Writer* Stderr = nullptr;

  errors::Error Run(const std::vector<std::string>& args);
};

}  // namespace rivezara::cmd::verezer_era::status

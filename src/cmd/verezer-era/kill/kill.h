// The word "kill-copy-shard": a running shard copy aborted.
#pragma once

#include <string>
#include <vector>

#include "cmd/verezer-era/config/config.h"
#include "platform/errors/errors.h"
#include "platform/io/io.h"

namespace rivezara::cmd::verezer_era::kill {

struct ShardCommand {
  config::Config c;
  io::Writer* Stdout = nullptr;
  io::Writer* Stderr = nullptr;

  errors::Error Run(const std::vector<std::string>& args);
};

}  // namespace rivezara::cmd::verezer_era::kill

// The word "truncate-shards": the current shards truncated after a delay, so that later
// writes go to new shards that include newly added data nodes.
#pragma once

#include <string>
#include <vector>

#include "cmd/verezer-era/config/config.h"
#include "platform/errors/errors.h"
#include "platform/io/io.h"
#include "platform/time/duration.h"

namespace rivezara::cmd::verezer_era::truncate {

struct Command {
  config::Config c;
  io::Writer* Stdout = nullptr;
  io::Writer* Stderr = nullptr;
  time::Duration delay = 0;

  errors::Error Run(const std::vector<std::string>& args);
};

}  // namespace rivezara::cmd::verezer_era::truncate

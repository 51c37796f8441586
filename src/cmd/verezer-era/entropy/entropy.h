// The word "entropy": the anti-entropy status of the data nodes, and repairs of single
// shards queued or cancelled, through one data node picked at random from the cluster.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cmd/verezer-era/config/config.h"
#include "platform/errors/errors.h"
#include "platform/io/io.h"

namespace rivezara::cmd::verezer_era::entropy {

struct Command {
  config::Config c;
  io::Reader* Stdin = nullptr;  // not read
  io::Writer* Stdout = nullptr;
  io::Writer* Stderr = nullptr;

  // The first argument names the sub-command; its error comes back behind its word.
  errors::Error Run(const std::vector<std::string>& args);

 private:
  // The configuration with Addr replaced by the HTTP address of a data node drawn from the
  // cluster listing, or unchanged when the listing fails or holds no data node.
  config::Config dataConfig();

  // The client of the cluster listing, kept for the life of the command.
  std::unique_ptr<meta::control::Client> discovery_;
};

// The sub-commands, given the configuration after the data node was chosen and the
// arguments beginning with their own word; every later argument is positional.
struct ShowCommand {
  config::Config c;
  io::Writer* Stdout = nullptr;
  io::Writer* Stderr = nullptr;

  errors::Error Run(const std::vector<std::string>& args);
};

struct RepairCommand {
  config::Config c;
  io::Writer* Stdout = nullptr;
  io::Writer* Stderr = nullptr;

  errors::Error Run(const std::vector<std::string>& args);
};

struct KillCommand {
  config::Config c;
  io::Writer* Stdout = nullptr;
  io::Writer* Stderr = nullptr;

  errors::Error Run(const std::vector<std::string>& args);
};

}  // namespace rivezara::cmd::verezer_era::entropy

// The words "remove-data", "remove-meta" and "remove-shard": a node taken out of the
// cluster, or one shard copy removed from a data node, through a meta node.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd/verezer-era/config/config.h"
#include "platform/errors/errors.h"
#include "platform/io/io.h"

namespace rivezara::cmd::verezer_era::remove {

struct DataCommand {
  config::Config c;
  bool force = false;
  io::Writer* Stdout = nullptr;
  io::Writer* Stderr = nullptr;

  errors::Error Run(const std::vector<std::string>& args);
};

// Makes the control client from the output and error writers.
using ClientCreator =
    std::function<std::unique_ptr<meta::control::Client>(io::Writer&, io::Writer&)>;

struct MetaCommand {
  config::Config c;
  std::string tcpAddr;
  bool force = false;
  io::Writer* Stdout = nullptr;
  io::Writer* Stderr = nullptr;
  // Where the answer to the confirmation is read.
  io::Reader* Stdin = nullptr;
  // When set, makes the client in place of the configuration.
  ClientCreator clientCreator;

  errors::Error Run(const std::vector<std::string>& args);

 private:
  // For `addr`, or for the configured meta node when it is empty.
  std::unique_ptr<meta::control::Client> createClient(
      const std::string& addr, std::vector<meta::control::ClientOption> options) const;
};

struct ShardCommand {
  config::Config c;
  io::Writer* Stdout = nullptr;
  io::Writer* Stderr = nullptr;

  errors::Error Run(const std::vector<std::string>& args);
};

}  // namespace rivezara::cmd::verezer_era::remove

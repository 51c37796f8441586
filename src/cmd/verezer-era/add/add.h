// The words "add-data" and "add-meta": one node added to the cluster through the meta
// node of the global options.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd/verezer-era/config/config.h"
#include "platform/errors/errors.h"
#include "platform/io/io.h"

namespace rivezara::cmd::verezer_era::add {

struct DataCommand {
  config::Config c;
  io::Writer* Stdout = nullptr;
  io::Writer* Stderr = nullptr;

  errors::Error Run(const std::vector<std::string>& args);
};

// Makes the control client from the output and error writers.
using ClientCreator =
    std::function<std::unique_ptr<meta::control::Client>(io::Writer&, io::Writer&)>;

struct MetaCommand {
  config::Config c;
  io::Writer* Stdout = nullptr;
  io::Writer* Stderr = nullptr;
  // When set, makes the client in place of the configuration.
  ClientCreator clientCreator;

  errors::Error Run(const std::vector<std::string>& args);

 private:
  std::unique_ptr<meta::control::Client> createClient() const;
};

}  // namespace rivezara::cmd::verezer_era::add

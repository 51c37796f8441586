// The word "leave": the data node and the meta node of the local host taken out of their
// cluster, each after a confirmation.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cmd/verezer-era/config/config.h"
#include "cmd/verezer-era/join/host.h"
#include "platform/errors/errors.h"
#include "platform/io/io.h"

namespace rivezara::cmd::verezer_era::leave {

struct Command {
  config::Config c;
  io::Writer* Stdout = nullptr;
  io::Writer* Stderr = nullptr;
  // Where the answers to both confirmations are read, through one buffered reader.
  io::Reader* Stdin = nullptr;
  // Where the local nodes are looked for, and how the command ends the process: with
  // status 2 on an option error, 1 after a failed removal (in-process tests record the
  // status).
  join::Host host;
  std::function<void(int)> exit;

  Command();
  errors::Error Run(const std::vector<std::string>& args);
};

}  // namespace rivezara::cmd::verezer_era::leave

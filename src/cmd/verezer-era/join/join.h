// The word "join": the meta node and the data node of the local host added to a cluster
// through the meta node named on the command line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cmd/verezer-era/config/config.h"
#include "cmd/verezer-era/join/host.h"
#include "platform/errors/errors.h"
#include "platform/io/io.h"

namespace rivezara::cmd::verezer_era::join {

struct Command {
  config::Config c;
  bool verbose = false;
  io::Writer* Stdout = nullptr;
  io::Writer* Stderr = nullptr;
  // Where the local nodes are looked for, and how the command ends the process when the
  // meta node does not answer or nothing was joined (in-process tests record the status;
  // the command returns right after).
  Host host;
  std::function<void(int)> exit;

  Command();
  errors::Error Run(const std::vector<std::string>& args);
};

// `text` cut into lines at blanks: a line takes words while the sum of their lengths
// (blanks not counted) stays below `width`; a word that alone reaches the width gets a
// line of its own. A text shorter than the width is one line.
std::vector<std::string> Wrap(const std::string& text, size_t width);

}  // namespace rivezara::cmd::verezer_era::join

// The word "copy-shard": one shard copied from one data node to another by the meta node.
// Its steps serve "kill-copy-shard" too, which differs only in its operation and texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/verezer-era/config/config.h"
#include "platform/errors/errors.h"
#include "platform/io/io.h"

namespace rivezara::cmd::verezer_era::copy {

struct ShardCommand {
  config::Config c;
  io::Writer* Stdout = nullptr;
  io::Writer* Stderr = nullptr;

  errors::Error Run(const std::vector<std::string>& args);
};

// An operation on a shard copy from a source to a destination data node.
struct CopyAction {
  std::string_view word;
  std::string_view usage;
  errors::Error (meta::control::Client::*operation)(const std::string& src, const std::string& dest,
                                                    uint64_t id);
  // Formats filled with the shard id, the source and the destination (and the client's
  // error for `failed`).
  std::string_view done;
  std::string_view failed;
};

// Parses <srcAddr> <destAddr> <shardID> and runs the action through a client of `c`.
errors::Error RunCopyAction(const CopyAction& action, const config::Config& c, io::Writer& out,
                            io::Writer& err, const std::vector<std::string>& args);

}  // namespace rivezara::cmd::verezer_era::copy

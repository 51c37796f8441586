/*
 * Supplies the texts and the client call for aborting a shard copy, and leaves parsing, the
 * request and the report to the shared RunCopyAction.
 */
#include "cmd/verezer-era/kill/kill.h"

#include "cmd/verezer-era/copy/copy.h"

namespace rivezara::cmd::verezer_era::kill {

errors::Error ShardCommand::Run(const std::vector<std::string>& args) {
  // The shard comes first in both messages although it is the last argument; the error text takes
  // a fourth value, the reason.
  static constexpr copy::CopyAction kKill{
      "kill-copy-shard",
      "Usage: verezer-era kill-copy-shard <srcAddr> <destAddr> <shardID>\n"
      "    Aborts an in-progress shard copy from src to dest\n\n"
      "Arguments:\n"
      "    <srcAddr> is the TCP bind address of the source data node.\n"
      "    <destAddr> is the TCP bind address of the dest data node.\n"
      "    <shardID> is the shard ID\n",
      &meta::control::Client::KillCopyShard,
      "Killed shard copy {} from {} to {}\n",
      "error killing shard copy {} from {} to {}: {}\n",
  };
  return copy::RunCopyAction(kKill, c, *Stdout, *Stderr, args);
}

}  // namespace rivezara::cmd::verezer_era::kill

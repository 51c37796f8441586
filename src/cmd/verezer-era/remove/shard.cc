/*
 * Removes one shard copy from a data node through the configured meta node. The arguments are
 * checked in a single chain ahead of the request, so a missing address or a bad shard ID is
 * reported without a removal being sent.
 */
#include "cmd/verezer-era/config/command_line.h"
#include "cmd/verezer-era/remove/remove.h"
#include "platform/fmt/fmt.h"

namespace rivezara::cmd::verezer_era::remove {

errors::Error ShardCommand::Run(const std::vector<std::string>& args) {
  config::OptionSet fs("remove-shard", flag::ErrorHandling::kExitOnError, *Stdout, *Stderr,
                       "Usage: verezer-era remove-shard <srcAddr> <shardID>\n"
                       "    Removes a shard from a node\n\n"
                       "Arguments:\n"
                       "    <srcAddr> is the TCP bind address of the source data node.\n"
                       "    <shardID> is the shard ID\n");
  (void)fs->Parse(args);

  auto client = c.NewControlClient(*Stdout, *Stderr);
  const std::string src = fs->Arg(0);
  // Every branch either sets err or leaves it empty after success, so the one Close below serves
  // all outcomes.
  errors::Error err;
  if (src.empty()) {
    err = errors::Error::New("src is required");
  } else if (auto id = config::ParseShardID(fs->Arg(1)); !id.ok()) {
    // id declared in this condition stays in scope for the branches after it, which use the parsed
    // number.
    err = errors::Errorf("Invalid shardID: {}: {}", fs->Arg(1), id.error());
  } else if (errors::Error e = client->RemoveShard(src, *id)) {
    err = errors::Errorf("Error removing shard {} from {}: {}\n", *id, src, e);
  } else {
    (void)Stdout->Write(fmt::format("Removed shard {} from {}\n", *id, src));
  }
  (void)client->Close();
  return err;
}

}  // namespace rivezara::cmd::verezer_era::remove

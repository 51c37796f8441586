#include "cmd/verezer-era/commands.h"

namespace rivezara::cmd::verezer_era {
namespace {

// Stands for a handler that has not been written yet.
errors::Error NotBuilt(const Invocation&, const std::vector<std::string>&) {
  return errors::Error::New("not built yet");
}

constexpr CommandWord kCommands[] = {
    {"add-data", "Add a data node", NotBuilt},
    {"add-meta", "Add a meta node", NotBuilt},
    {"backup", "Backup a cluster", NotBuilt},
    {"copy-shard", "Copy a shard between data nodes", NotBuilt},
    {"copy-shard-status", "Show all active copy shard tasks", NotBuilt},
    {"join", "Join a meta or data node", NotBuilt},
    {"kill-copy-shard", "Abort an in-progress shard copy", NotBuilt},
    {"ldap", "Various LDAP operations", NotBuilt},
    {"leave", "Remove a meta or data node", NotBuilt},
    {"remove-data", "Remove a data node", NotBuilt},
    {"remove-meta", "Remove a meta node", NotBuilt},
    {"remove-shard", "Remove a shard from a data node", NotBuilt},
    {"restore", "Restore a backup of a cluster", NotBuilt},
    {"show", "Show cluster members", NotBuilt},
    {"show-shards", "Shows the shards in a cluster", NotBuilt},
    {"update-data", "Update a data node", NotBuilt},
    {"token", "Generates a signed JWT token", NotBuilt},
    {"truncate-shards", "Truncate current shards", NotBuilt},
    {"entropy", "Various entropy operations", NotBuilt},
};

}  // namespace

std::span<const CommandWord> Commands() { return kCommands; }

}  // namespace rivezara::cmd::verezer_era

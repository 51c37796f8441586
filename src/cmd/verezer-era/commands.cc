/*
 * Binds each command word to its usage text and to a function that runs it. Every row takes its
 * function from RunCommand, whose instance for a handler type builds a fresh handler per call,
 * hands it the invocation's configuration and streams and returns the result of its Run. The rows
 * hold just text and function pointers, so the table is built at compile time and no handler
 * exists until its word is run.
 */
#include "cmd/verezer-era/commands.h"

#include "cmd/verezer-era/add/add.h"
#include "cmd/verezer-era/backup/backup.h"
#include "cmd/verezer-era/copy/copy.h"
#include "cmd/verezer-era/entropy/entropy.h"
#include "cmd/verezer-era/join/join.h"
#include "cmd/verezer-era/kill/kill.h"
#include "cmd/verezer-era/ldap/ldap.h"
#include "cmd/verezer-era/leave/leave.h"
#include "cmd/verezer-era/remove/remove.h"
#include "cmd/verezer-era/restore/restore.h"
#include "cmd/verezer-era/show/show.h"
#include "cmd/verezer-era/status/status.h"
#include "cmd/verezer-era/token/token.h"
#include "cmd/verezer-era/truncate/truncate.h"
#include "cmd/verezer-era/update/update.h"

namespace rivezara::cmd::verezer_era {
namespace {

// The rows stand in the order of the usage text, so moving one changes the printed help. Some
// words begin with another, as copy-shard-status does with copy-shard, so a lookup must compare
// whole words.
constexpr CommandWord kCommands[] = {
    {"add-data", "Add a data node", RunCommand<add::DataCommand>},
    {"add-meta", "Add a meta node", RunCommand<add::MetaCommand>},
    {"backup", "Backup a cluster", RunCommand<backup::Command>},
    {"copy-shard", "Copy a shard between data nodes", RunCommand<copy::ShardCommand>},
    {"copy-shard-status", "Show all active copy shard tasks", RunCommand<status::Command>},
    {"join", "Join a meta or data node", RunCommand<join::Command>},
    {"kill-copy-shard", "Abort an in-progress shard copy", RunCommand<kill::ShardCommand>},
    {"ldap", "Various LDAP operations", RunCommand<ldap::Command>},
    {"leave", "Remove a meta or data node", RunCommand<leave::Command>},
    {"remove-data", "Remove a data node", RunCommand<remove::DataCommand>},
    {"remove-meta", "Remove a meta node", RunCommand<remove::MetaCommand>},
    {"remove-shard", "Remove a shard from a data node", RunCommand<remove::ShardCommand>},
    {"restore", "Restore a backup of a cluster", RunCommand<restore::Command>},
    {"show", "Show cluster members", RunCommand<show::NodesCommand>},
    {"show-shards", "Shows the shards in a cluster", RunCommand<show::ShardsCommand>},
    {"update-data", "Update a data node", RunCommand<update::DataCommand>},
    {"token", "Generates a signed JWT token", RunCommand<token::TokenCommand>},
    {"truncate-shards", "Truncate current shards", RunCommand<truncate::Command>},
    {"entropy", "Various entropy operations", RunCommand<entropy::Command>},
};

}  // namespace

// The span points into static storage and stays valid for the whole process.
std::span<const CommandWord> Commands() { return kCommands; }

}  // namespace rivezara::cmd::verezer_era

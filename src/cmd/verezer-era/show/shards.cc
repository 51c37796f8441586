/*
 * Fetches all shards through the control client and prints one row for each, in the order
 * received. The helpers build the two cells that need more than a plain field, the end time and
 * the owners.
 */
#include "cmd/verezer-era/config/command_line.h"
#include "cmd/verezer-era/show/show.h"
#include "platform/fmt/fmt.h"
#include "platform/tabwriter/tabwriter.h"

namespace rivezara::cmd::verezer_era::show {
namespace {

// The End cell: a truncated shard ends at its truncation, shown in UTC and marked.
std::string EndCell(const meta::control::Shard& s) {
  // A shard with TruncatedAt set shows that time and a star, and its planned EndTime is not shown.
  // Only this branch converts to UTC; the other prints EndTime in the zone it carries.
  if (!s.TruncatedAt.IsZero()) return s.TruncatedAt.UTC().FormatRFC3339Nano() + "*";
  return s.EndTime.FormatRFC3339Nano();
}

// Each owner becomes one record of ID and address, and the list is then formatted as a single
// cell.
std::string OwnersCell(const std::vector<meta::control::ShardOwner>& owners) {
  std::vector<std::string> cells;
  for (const auto& o : owners) cells.push_back(fmt::Record(o.ID, o.TCPAddr));
  return fmt::V(cells);
}

}  // namespace

errors::Error ShardsCommand::Run(const std::vector<std::string>& args) {
  config::OptionSet fs("show-shards", flag::ErrorHandling::kExitOnError, *Stdout, *Stderr,
                       "Usage: verezer-era show-shards\n    Lists the shards in the cluster\n\n");
  (void)fs->Parse(args);  // free arguments are ignored

  auto client = c.NewControlClient(*Stdout, *Stderr);
  std::vector<meta::control::Shard> shards;
  errors::Error err = client->ShowShards(shards);
  (void)client->Close();
  // Returning before the table is begun means a failure prints no heading, even if some shards had
  // arrived.
  RZ_RETURN_IF_ERROR(err);

  tabwriter::Writer tw(*Stdout, 4, 4, 2, ' ');
  std::string text =
      "Shards\n==========\nID\tDatabase\tRetention Policy\tDesired Replicas\tShard "
      "Group\tStart\tEnd\tExpires\tOwners\n";
  for (const auto& s : shards) {
    // The cells must keep the order of the heading above. A zero ExpireTime gives an empty cell,
    // so the owners stay in their own column.
    text += tabwriter::Row(s.ID, s.Database, s.RetentionPolicy, s.ReplicaN, s.ShardGroupID,
                           s.StartTime.FormatRFC3339Nano(), EndCell(s),
                           s.ExpireTime.IsZero() ? "" : s.ExpireTime.FormatRFC3339Nano(),
                           OwnersCell(s.Owners));
  }
  (void)tw.Write(text);
  return tw.Flush();
}

}  // namespace rivezara::cmd::verezer_era::show

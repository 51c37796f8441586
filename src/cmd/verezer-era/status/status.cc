/*
 * Collects the running shard copies through the control client and prints them as a table. An
 * error and rows can arrive together, and the command then prints what it has under a warning.
 */
#include "cmd/verezer-era/status/status.h"

#include "cmd/verezer-era/config/command_line.h"
#include "platform/fmt/fmt.h"
#include "platform/tabwriter/tabwriter.h"

namespace rivezara::cmd::verezer_era::status {

errors::Error Command::Run(const std::vector<std::string>& args) {
  config::OptionSet fs("copy-shard-status", flag::ErrorHandling::kExitOnError, *Stdout, *Stderr,
                       "Usage: verezer-era copy-shard-status\n"
                       "    Displays status of any in-progress copy shard operations\n\n");
  (void)fs->Parse(args);  // free arguments are ignored

  auto client = c.NewControlClient(*Stdout, *Stderr);
  std::vector<meta::control::CopyShardStatus> rows;
  errors::Error err = client->CopyShardStatus(rows);
  (void)client->Close();
  // Only an error without any rows ends the command here. With rows it turns into the warning
  // line, and with neither error nor rows the heading is printed alone.
  if (err && rows.empty()) return err;

  tabwriter::Writer tw(*Stdout, 0, 8, 1, '\t');
  // A partial answer still shows what the nodes that answered reported.
  std::string text =
      err ? "WARNING: Partial Response.  Could not return status from all nodes.\n" : "";
  text += "Source\tDest\tDatabase\tPolicy\tShardID\tTotalSize\tCurrentSize\tStartedAt\n";
  for (const auto& r : rows) {
    text += tabwriter::Row(r.Source, r.Dest, r.Database, r.Policy, r.ShardID, r.TotalSize,
                           r.CurrentSize, r.StartedAt.String());
  }
  (void)tw.Write(text);
  // After a partial answer the result is still that of the flush: err has been reported as text
  // and is not returned.
  return tw.Flush();
}

}  // namespace rivezara::cmd::verezer_era::status

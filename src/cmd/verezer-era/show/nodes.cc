/*
 * Asks the control client for the cluster and prints its data nodes and meta nodes as two tables.
 * Both are gathered into one string and sent through a single tabwriter, so nothing of them is
 * printed when the request fails.
 */
#include "cmd/verezer-era/config/command_line.h"
#include "cmd/verezer-era/show/show.h"
#include "platform/fmt/fmt.h"
#include "platform/tabwriter/tabwriter.h"

namespace rivezara::cmd::verezer_era::show {

errors::Error NodesCommand::Run(const std::vector<std::string>& args) {
  // Unlike the other words, the parser's lines of "show" go to standard output too.
  config::OptionSet fs("show", flag::ErrorHandling::kExitOnError, *Stdout, *Stdout,
                       "Usage: verezer-era show\n    Lists nodes with the cluster\n\n");
  (void)fs->Parse(args);
  // Checked before a client is made, so a mistyped command never reaches the cluster.
  if (fs->NArg() > 0) {
    fs.Usage();
    return errors::Errorf("Unexpected extra arguments: {}\n", fmt::V(fs->Args()));
  }

  auto client = c.NewControlClient(*Stdout, *Stderr);
  auto cluster = client->ShowCluster();
  (void)client->Close();
  // The client is already closed here, so a failed request closes it too; cluster may be
  // dereferenced only past this line.
  RZ_RETURN_IF_ERROR(cluster.error());

  tabwriter::Writer tw(*Stdout, 0, 8, 1, '\t');
  std::string text = "Data Nodes\n==========\nID\tTCP Address\tVersion\n";
  for (const auto& n : cluster->DataNodes) text += tabwriter::Row(n.ID, n.TCPAddr, n.Version);
  text += "\nMeta Nodes\n==========\nTCP Address\tVersion\n";
  for (const auto& n : cluster->MetaNodes) text += tabwriter::Row(n.Addr, n.Version);
  (void)tw.Write(text);
  return tw.Flush();
}

}  // namespace rivezara::cmd::verezer_era::show

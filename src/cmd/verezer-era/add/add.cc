/*
 * Two commands that each add one node to the cluster and print the ID and address that come back.
 * Both parse their arguments, obtain a control client, hand it the first positional argument,
 * close it and only then look at the outcome. Stdout and Stderr must be set before Run, which
 * dereferences both at once.
 */
#include "cmd/verezer-era/add/add.h"

#include "cmd/verezer-era/config/command_line.h"
#include "platform/fmt/escape.h"
#include "platform/fmt/fmt.h"

namespace rivezara::cmd::verezer_era::add {

errors::Error DataCommand::Run(const std::vector<std::string>& args) {
  // With kExitOnError a parse problem ends the process inside Parse, so its result can be dropped.
  config::OptionSet fs("add-data", flag::ErrorHandling::kExitOnError, *Stdout, *Stderr,
                       "Usage: verezer-era add-data <addr>\n"
                       "    Adds a data node to the cluster\n\n"
                       "Arguments:\n"
                       "    <addr> is the TCP bind address of the data node.\n");
  (void)fs->Parse(args);

  auto client = c.NewControlClient(*Stdout, *Stderr);
  auto node = client->AddDataNode(fs->Arg(0));
  (void)client->Close();
  // Checked only after Close, so a failed add still closes the client.
  RZ_RETURN_IF_ERROR(node.error());
  (void)Stdout->Write(
      fmt::format("Added data node {} at {}\n", node->ID, fmt::EscapeControls(node->TCPAddr)));
  return errors::Error();
}

// An empty clientCreator tests false and falls through to the configuration; either way the caller
// owns the client.
std::unique_ptr<meta::control::Client> MetaCommand::createClient() const {
  if (clientCreator) return clientCreator(*Stdout, *Stderr);
  return c.NewControlClient(*Stdout, *Stderr);
}

errors::Error MetaCommand::Run(const std::vector<std::string>& args) {
  // A parse problem stops the command with status 2: adding whatever address the
  // remaining arguments happen to begin with would add a node nobody named.
  config::OptionSet fs("", flag::ErrorHandling::kExitOnError, *Stdout, *Stderr,
                       "Usage: verezer-era [options] add-meta <addr>\n"
                       "    Adds a meta node to the cluster\n\n"
                       "Arguments:\n"
                       "    <addr> is the HTTP bind address of the meta node.\n");
  (void)fs->Parse(args);

  auto client = createClient();
  auto node = client->AddMetaNode(fs->Arg(0));
  (void)client->Close();
  RZ_RETURN_IF_ERROR(node.error());
  (void)Stdout->Write(
      fmt::format("Added meta node {} at {}\n", node->ID, fmt::EscapeControls(node->HTTPAddr)));
  return errors::Error();
}

}  // namespace rivezara::cmd::verezer_era::add

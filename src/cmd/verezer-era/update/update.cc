/*
 * Asks the control client to change a data node's address and reports the node that comes back.
 * The ID and address printed are those of the reply, not the words typed.
 */
#include "cmd/verezer-era/update/update.h"

#include "cmd/verezer-era/config/command_line.h"
#include "platform/fmt/escape.h"
#include "platform/fmt/fmt.h"

namespace rivezara::cmd::verezer_era::update {

errors::Error DataCommand::Run(const std::vector<std::string>& args) {
  config::OptionSet fs("update-data", flag::ErrorHandling::kExitOnError, *Stdout, *Stderr,
                       "Usage: verezer-era update-data <old-addr> <new-addr>\n"
                       "    Updates a data node address in the meta store\n\n"
                       "Arguments:\n"
                       "    <old-addr> is the old bind address of the data node.\n"
                       "    <new-addr> is the new bind address of the data node.\n");
  (void)fs->Parse(args);

  // The addresses stand at fixed places of the command line, whatever the parser left.
  const std::string oldAddr = args.size() > 0 ? args[0] : "";
  // The size tests keep a short command line from reading past the end of args: a missing address
  // becomes an empty string and is passed on as such.
  const std::string newAddr = args.size() > 1 ? args[1] : "";
  auto client = c.NewControlClient(*Stdout, *Stderr);
  auto node = client->UpdateDataNode(oldAddr, newAddr);
  (void)client->Close();
  // The node may be read only past this check. Its address is then escaped, so control characters
  // in it do not reach the terminal raw.
  RZ_RETURN_IF_ERROR(node.error());
  (void)Stdout->Write(
      fmt::format("updated data node {} to {}\n", node->ID, fmt::EscapeControls(node->TCPAddr)));
  return errors::Error();
}

}  // namespace rivezara::cmd::verezer_era::update

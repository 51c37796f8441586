/*
 * Parses the options of the data node removal, asks the configured meta node to remove the node at
 * the given TCP address, and reports success on standard output.
 */
#include "cmd/verezer-era/config/command_line.h"
#include "cmd/verezer-era/remove/remove.h"
#include "platform/fmt/fmt.h"

namespace rivezara::cmd::verezer_era::remove {

errors::Error DataCommand::Run(const std::vector<std::string>& args) {
  config::OptionSet fs("remove-data", flag::ErrorHandling::kExitOnError, *Stdout, *Stderr,
                       "Usage: verezer-era remove-data [options] <addr>\n"
                       "    Removes a data node from the cluster\n\n"
                       "Options:\n",
                       "\nArguments:\n"
                       "    <addr> is the TCP bind address of the data node.\n");
  fs->BoolVar(&force, "force", false,
              "Force the removal of a data node.  Useful if the node is down.");
  (void)fs->Parse(args);

  const std::string addr = fs->Arg(0);
  auto client = c.NewControlClient(*Stdout, *Stderr);
  // The result is held until the client is closed, so the client is closed on failure too, and the
  // success line is written only after the removal.
  errors::Error err = client->RemoveDataNode(addr, force);
  (void)client->Close();
  RZ_RETURN_IF_ERROR(err);
  (void)Stdout->Write(fmt::format("Removed data node at {}\n", addr));
  return errors::Error();
}

}  // namespace rivezara::cmd::verezer_era::remove

/*
 * Removes a meta node in one of two ways after checking the arguments and, without -y, asking for
 * confirmation. A forced removal asks the configured meta node to drop the named one; an ordinary
 * one contacts the named node itself and has it leave. Both get their client from createClient and
 * close it before an error is returned.
 */
#include "cmd/verezer-era/config/command_line.h"
#include "cmd/verezer-era/remove/remove.h"
#include "platform/fmt/fmt.h"

namespace rivezara::cmd::verezer_era::remove {
namespace {

constexpr std::string_view kUsageHead =
    "Usage: verezer-era [options] remove-meta [options] <addr>\n"
    "    Removes a meta node from the cluster.  By default, the local meta node will be\n"
    "    contacted to remove the specified node.  If -bind is specified, the bound address "
    "will be used.\n\n"
    "    To force remove a meta node, bind to an existing meta node and specify\n"
    "    the -tcpAddr and -force options along with the meta nodes HTTP Addr.  Force "
    "removing a meta\n"
    "    node should only be used if the meta node is no longer reachable and is "
    "unrecoverable.\n"
    "    If the node is restarted after being force removed, it may interfere with the "
    "cluster."
    "\n\nOptions:\n";

constexpr std::string_view kUsageTail =
    "\nExamples:\n"
    "    # Remove the local meta node running on :8091\n"
    "    $ verezer-era remove-meta localhost:8091\n\n"
    "    # Remove the meta node running on meta2:8091\n"
    "    $ verezer-era remove-meta meta2:8091\n\n"
    "    # Force remove the meta node that existed at meta2:8091 using the local meta node\n"
    "    $ verezer-era remove-meta -force -tcpAddr meta2:8089 meta2:8091\n\n"
    "    # Force remove the meta node that existed at meta2:8091 using the meta1:8091\n"
    "    $ verezer-era -bind meta1:8091 remove-meta -force -tcpAddr meta2:8089 meta2:8091\n\n";

}  // namespace

std::unique_ptr<meta::control::Client> MetaCommand::createClient(
    const std::string& addr, std::vector<meta::control::ClientOption> options) const {
  // A set clientCreator wins over everything else: addr and options are then ignored.
  if (clientCreator) return clientCreator(*Stdout, *Stderr);
  const config::Config conf = addr.empty() ? c : c.WithAddr(addr);
  return conf.NewControlClient(*Stdout, *Stderr, std::move(options));
}

errors::Error MetaCommand::Run(const std::vector<std::string>& args) {
  bool assumeYes = false;
  config::OptionSet fs("", flag::ErrorHandling::kExitOnError, *Stderr, *Stderr,
                       std::string(kUsageHead), std::string(kUsageTail));
  fs->BoolVar(&assumeYes, "y", false, "Assume Yes to all prompts");
  fs->BoolVar(&force, "force", false,
              "Force the removal of a meta node.  Useful if the node is down.");
  fs->StringVar(&tcpAddr, "tcpAddr", "", "The TCP address of the node to remove.");
  (void)fs->Parse(args);

  const std::string addr = fs->Arg(0);
  errors::Error argErr;
  // Checked first, so a forced call lacking both values reports the missing -tcpAddr.
  if (force && tcpAddr.empty()) {
    argErr = errors::Error::New("-tcpAddr is required with -force");
  } else if (addr.empty()) {
    argErr = errors::Error::New("addr is required");
  } else if (fs->NArg() > 1) {
    // The message ends in a line feed of its own, which ErrorLine in main.cc keeps, leaving a
    // blank line after it.
    argErr = errors::Errorf("unknown argument: {}\n", fs->Arg(1));
  }
  if (argErr) {
    fs.Usage();
    return argErr;
  }

  if (!assumeYes) {
    (void)Stdout->Write(force ? fmt::format("Force remove {} from the cluster [y/N]:", addr)
                              : fmt::format("Remove {} from the cluster [y/N]: ", addr));
    config::AnswerReader in(*Stdin);
    const config::Answer answer = config::ReadAnswer(in);
    (void)Stdout->Write(answer.line + "\n");
    // Declining is not an error: nothing has been contacted yet, and the command ends as a
    // success.
    if (!answer.yes) return errors::Error();
  }

  if (force) {
    // The empty address selects the configured meta node, since the node being removed may no
    // longer answer. Its TCP address has to be passed along for the same reason.
    auto client = createClient("", {});
    errors::Error err = client->RemoveMetaNode(addr, tcpAddr, true);
    (void)client->Close();
    RZ_RETURN_IF_ERROR(err);
  } else {
    // Here the target itself must answer, so the client gets a one-second timeout.
    auto client = createClient(addr, {meta::control::WithTimeout(time::Second)});
    errors::Error err;
    // The status request comes first, so an address that does not answer as a meta node gives a
    // clear error before anything is asked to leave.
    if (auto status = client->Status(addr); !status.ok()) {
      err = errors::Errorf("unable to determine if {} is a meta node: {}", addr, status.error());
    } else {
      err = client->LeaveCluster();
    }
    (void)client->Close();
    RZ_RETURN_IF_ERROR(err);
  }
  (void)Stdout->Write(fmt::format("Removed meta node at {}\n", addr));
  return errors::Error();
}

}  // namespace rivezara::cmd::verezer_era::remove

#include "cmd/verezer-era/leave/leave.h"

#include "cmd/verezer-era/config/command_line.h"
#include "cmd/verezer-era/config/process.h"
#include "platform/flag/flag.h"
#include "platform/fmt/escape.h"
#include "platform/fmt/fmt.h"

namespace rivezara::cmd::verezer_era::leave {
namespace {

using errors::Error;
namespace control = meta::control;

// What became of the local node of one kind.
struct Outcome {
  bool found = false;
  std::string addr;   // as the node reported it: the one removed
  std::string shown;  // addr escaped, for the lines and questions printed
  bool removed = false;
  Error err;

  void Found(std::string reported) {
    found = true;
    addr = std::move(reported);
    shown = fmt::EscapeControls(addr);
  }
};

void PrintResults(io::Writer& out, std::string_view kind, const Outcome& o) {
  if (o.removed) {
    (void)out.Write(fmt::format("  * Removed {} node {} from cluster\n", kind, o.shown));
  } else if (o.err) {
    (void)out.Write(fmt::format("Failed to remove {} node.\n", kind));
  } else {
    (void)out.Write(fmt::format("  * No {} node removed from cluster\n", kind));
  }
}

}  // namespace

Command::Command() : exit([](int status) { config::Exit(status); }) {}

Error Command::Run(const std::vector<std::string>& args) {
  bool assumeYes = false;
  config::OptionSet fs("", flag::ErrorHandling::kContinueOnError, *Stdout, *Stderr,
                       "Usage: verezer-era [options] leave [options]\n"
                       "    Removes a node from the cluster. \n\n"
                       "Options:\n");
  fs->BoolVar(&assumeYes, "y", false, "Assume Yes to all prompts");
  // The parser has said what was wrong. Help is no failure; a mistyped option is, even
  // though nothing has been probed or removed, so that `leave -Y && ...` stops there.
  if (Error e = fs->Parse(args)) {
    if (!e.Is(flag::ErrHelp)) exit(2);
    return Error();
  }

  RZ_ASSIGN_OR_RETURN(const std::vector<std::string> candidates, host.findAddrs());
  const std::string hostname = host.Name();
  if (!fs->Arg(0).empty()) c = c.WithAddr(fs->Arg(0));

  const std::vector<control::ClientOption> options = {
      control::WithTimeout(250 * time::Millisecond)};
  auto clientFor = [&](const std::string& addr) {
    return c.WithAddr(addr).NewControlClient(config::Discard(), config::Discard(), options);
  };
  auto probes = c.NewControlClient(config::Discard(), config::Discard(), options);
  // Both questions read through one reader, so that piped answers reach both.
  config::AnswerReader in(*Stdin);
  auto confirm = [&](std::string_view kind, const Outcome& o) {
    if (assumeYes) return true;
    (void)Stdout->Write(fmt::format("Remove {} node {} from the cluster [y/N]: ", kind, o.shown));
    return config::ReadAnswer(in).yes;
  };

  (void)Stdout->Write(fmt::format("Searching for data node on {}:8088...\n", hostname));
  Outcome data;
  for (const std::string& candidate : candidates) {
    auto status = probes->DataNodeStatus(candidate + ":" + host.dataPort);
    if (!status.ok() || status->NodeType != "data") continue;
    data.Found(status->TCPAddr);
    if (status->MetaHTTPAddrs.empty()) {
      (void)Stdout->Write(
          fmt::format("  * Data node at {} is not part of a cluster\n", data.shown));
    } else if (confirm("data", data)) {
      // Any meta node of the cluster can remove it; the first that does ends the loop.
      for (const std::string& metaAddr : status->MetaHTTPAddrs) {
        data.err = clientFor(metaAddr)->RemoveDataNode(data.addr, false);
        if (!data.err) {
          data.removed = true;
          (void)Stdout->Write(fmt::format("Removed {} from the cluster\n", data.shown));
          break;
        }
      }
    }
    break;
  }
  if (!data.found) (void)Stdout->Write("  * No data node found.\n");
  if (data.err) {
    (void)Stderr->Write(fmt::format("  * Failed to remove data node at {}: {}\n", data.shown,
                                    fmt::EscapeControls(data.err.Text())));
  }

  (void)Stdout->Write(fmt::format("Searching for meta node on {}:8091...\n", hostname));
  Outcome meta;
  for (const std::string& candidate : candidates) {
    auto status = probes->Status(candidate + ":" + host.metaPort);
    if (!status.ok()) continue;
    meta.Found(status->HTTPAddr);
    if (status->Peers.empty()) {
      (void)Stdout->Write(
          fmt::format("  * Meta node at {} is not part of a cluster\n", meta.shown));
    } else if (confirm("meta", meta)) {
      meta.err = clientFor(meta.addr)->LeaveCluster();
      meta.removed = !meta.err;
    }
    break;
  }
  if (!meta.found) (void)Stdout->Write("  * No meta node found.\n");
  if (meta.err) {
    (void)Stderr->Write(fmt::format("  * Failed to remove meta node at {}: {}\n", meta.shown,
                                    fmt::EscapeControls(meta.err.Text())));
  }

  if (data.removed || meta.removed) {
    (void)Stdout->Write("\nSuccessfully left cluster\n\n");
    PrintResults(*Stdout, "data", data);
    PrintResults(*Stdout, "meta", meta);
  } else {
    (void)Stdout->Write("No nodes removed from cluster.\n");
  }
  // A removal that was attempted and failed must not look like success to a script.
  if (data.err || meta.err) exit(1);
  return Error();
}

}  // namespace rivezara::cmd::verezer_era::leave

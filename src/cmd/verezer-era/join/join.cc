/*
 * Adds the nodes running on this machine to the cluster of a given meta node. Run first checks
 * that the address answers and belongs to a meta node, then calls Search twice, for a local meta
 * node and a local data node. The requests go through one client with a short timeout and silent
 * loggers. Adding one of the two kinds is enough for success; the closing report is drawn from the
 * two Found results and the cluster listing read after the adds.
 */
#include "cmd/verezer-era/join/join.h"

#include <optional>

#include "cmd/verezer-era/config/command_line.h"
#include "cmd/verezer-era/config/process.h"
#include "platform/fmt/escape.h"
#include "platform/fmt/fmt.h"

namespace rivezara::cmd::verezer_era::join {
namespace {

using errors::Error;
namespace control = meta::control;

// What the search for one kind of node found: the address it reported and the outcome of
// adding it.
template <class Node>
struct Found {
  // When no candidate answers, all three members stay empty, and Explain reads the missing err as
  // no node found.
  std::string addr;
  std::optional<Node> node;  // set when added
  Error err;                 // the failure of the add
};

// The first candidate whose probe at `port` succeeds is added, whatever its answer holds;
// later candidates are not tried.
template <class Node, class Probe, class AddrOf, class Add>
Found<Node> Search(const std::vector<std::string>& candidates, const std::string& port, Probe probe,
                   AddrOf addrOf, Add add) {
  Found<Node> found;
  for (const std::string& candidate : candidates) {
    auto status = probe(candidate + ":" + port);
    if (!status.ok()) continue;
    // The address the node reports is added, not the one that was probed: if localhost:8091
    // reports m1:8091, the cluster gets m1:8091.
    found.addr = addrOf(*status);
    auto added = add(found.addr);
    if (added.ok()) {
      found.node = *added;
    } else {
      found.err = added.error();
    }
    break;
  }
  return found;
}

// The explanation of a node that was not added, for -v.
struct Explanation {
  std::string_view kind;     // "meta" or "data"
  std::string_view port;     // the usual port, as the messages name it
  std::string_view daemon;   // the process that serves it
  std::string_view command;  // the manual add command
};

// These ports serve the messages alone; the probes use host.metaPort and host.dataPort, which may
// be set otherwise.
constexpr Explanation kMeta{"meta", "8091", "vivodor-oruz", "add-meta <metaAddr:port>"};
constexpr Explanation kData{"data", "8088", "zuvorad", "add-data <dataAddr:port>"};

template <class Node>
void Explain(const Explanation& e, const Found<Node>& found, const std::string& hostname,
             const std::string& metaAddr, io::Writer& out, io::Writer& err) {
  // A node that answered but could not be added has its reason shown on err; one that was not
  // found gets a line on out. Both cases then get the manual command and the common problems.
  if (found.err) {
    std::string text = fmt::format("Failed to add {} node {}\n\n  Reason:\n\n", e.kind,
                                   fmt::EscapeControls(found.addr));
    // The reason may quote a node, whose words must not break the lines.
    for (const std::string& line : Wrap(fmt::EscapeControls(found.err.Text()), 76)) {
      text += "    " + line + "\n";
    }
    (void)err.Write(text);
  } else {
    (void)out.Write(fmt::format("No {} node found on {}:{}!\n", e.kind, hostname, e.port));
  }
  (void)out.Write(
      fmt::format("\n  If a {} node is running on this host,\n"
                  "  you may need to add it manually using the following command:\n\n"
                  "  verezer-era -bind {} {}\n\n",
                  e.kind, metaAddr, e.command));
  (void)err.Write(
      fmt::format("  Common problems:\n\n"
                  "    * The {} process is using a non-standard port (default {})\n"
                  "    * The {} process it not running.  Check the logs for startup errors\n\n",
                  e.daemon, e.port, e.daemon));
}

}  // namespace

// Exiting goes through a member, so what it calls can be exchanged; Run therefore returns after
// each call of it.
Command::Command() : exit([](int status) { config::Exit(status); }) {}

// Splits at blanks and fills lines greedily; text shorter than width comes back whole. With width
// 5, "aaa bb cccccc d" gives aaa, bb, cccccc and d: aaa and bb reach 5 together, and cccccc
// reaches it alone.
std::vector<std::string> Wrap(const std::string& text, size_t width) {
  if (text.size() < width) return {text};
  std::vector<std::string> lines;
  std::vector<std::string_view> line;
  // Bytes of the words in the open line; the blanks between them are not counted.
  size_t sum = 0;
  auto close = [&] {
    std::string joined;
    for (size_t i = 0; i < line.size(); ++i) {
      if (i > 0) joined += ' ';
      joined += line[i];
    }
    lines.push_back(std::move(joined));
    line.clear();
    sum = 0;
  };
  std::string_view rest = text;
  for (;;) {
    const size_t blank = rest.find(' ');
    // With no blank left, this takes the whole rest. Two blanks in a row give an empty word, so
    // joining within a line restores both.
    const std::string_view word = rest.substr(0, blank);
    if (!line.empty() && sum + word.size() >= width) close();
    line.push_back(word);
    sum += word.size();
    // A word that fills a line alone stands on its own line.
    if (sum >= width) close();
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  if (!line.empty()) close();
  return lines;
}

Error Command::Run(const std::vector<std::string>& args) {
  config::OptionSet fs(
      "", flag::ErrorHandling::kExitOnError, *Stdout, *Stderr,
      "Usage: verezer-era [options] join [addr]\n    Adds a node to the cluster\n\nOptions:\n",
      "\nArguments:\n"
      "    addr is the HTTP bind address of the meta node. (Optional: default "
      "localhost:8091)\n");
  fs->BoolVar(&verbose, "v", false, "Print verbose information when joining");
  (void)fs->Parse(args);

  RZ_ASSIGN_OR_RETURN(const std::vector<std::string> candidates, host.findAddrs());
  const std::string hostname = host.Name();
  // WithAddr drops the TLS settings of the configuration file, so here they apply only when no
  // address is given.
  if (!fs->Arg(0).empty()) c = c.WithAddr(fs->Arg(0));
  const std::string metaAddr = c.Addr;
  (void)Stdout->Write(fmt::format("Joining meta node at {}\n", metaAddr));

  // Probes of candidates where nothing listens are expected to fail, so the loggers discard their
  // output and the timeout bounds the wait.
  auto client = c.NewControlClient(config::Discard(), config::Discard(),
                                   {control::WithTimeout(250 * time::Millisecond)});
  auto status = client->Status(metaAddr);
  if (!status.ok()) {
    (void)Stderr->Write(
        fmt::format("\nUnable to connect to {}\n\n  {}\n\n"
                    "Common problems:\n\n"
                    "  * Make sure the address (host and port) are for a meta node\n"
                    "  * Verify a meta node is listening on {}\n"
                    "  * Verify this host can connect to {} using TCP\n",
                    metaAddr, fmt::EscapeControls(status.error().Text()), metaAddr, metaAddr));
    exit(1);
    // Reached when exit comes back; without it the failed status would be read below.
    return Error();
  }
  if (status->NodeType != "meta") return errors::Errorf("{} is not a meta node", metaAddr);

  (void)Stdout->Write(fmt::format("Searching for meta node on {}:8091...\n", hostname));
  Found<control::MetaNode> meta = Search<control::MetaNode>(
      candidates, host.metaPort, [&](const std::string& a) { return client->Status(a); },
      [](const control::MetaNodeStatus& s) { return s.HTTPAddr; },
      [&](const std::string& a) { return client->AddMetaNode(a); });

  (void)Stdout->Write(fmt::format("Searching for data node on {}:8088...\n\n", hostname));
  Found<control::DataNode> data = Search<control::DataNode>(
      candidates, host.dataPort, [&](const std::string& a) { return client->DataNodeStatus(a); },
      [](const control::DataNodeStatus& s) { return s.TCPAddr; },
      [&](const std::string& a) { return client->AddDataNode(a); });

  // The explanations come before the outcome is judged, so they also appear when just one kind was
  // added.
  if (!meta.node && verbose) Explain(kMeta, meta, hostname, metaAddr, *Stdout, *Stderr);
  if (!data.node && verbose) Explain(kData, data, hostname, metaAddr, *Stdout, *Stderr);

  auto cluster = client->ShowCluster();
  // A failed listing counts as a failure even if a node was added, since the report below reads
  // it.
  if (!cluster.ok() || (!meta.node && !data.node)) {
    (void)Stdout->Write("Failed to join cluster.  Run with -v to see more information\n");
    exit(1);
    return Error();
  }

  // Counted after the adds: a listing with one meta node reads as a new cluster, one with two as a
  // joined one.
  const bool created = cluster->MetaNodes.size() == 1;
  std::string text =
      created ? "Successfully created cluster\n\n" : "Successfully joined cluster\n\n";
  // The addresses are the nodes' answers, escaped for the report.
  using fmt::EscapeControls;
  text += meta.node ? fmt::format("  * Added meta node {} at {}\n", meta.node->ID,
                                  EscapeControls(meta.node->HTTPAddr))
                    : "  * No meta node added.  Run with -v to see more information\n";
  text += data.node ? fmt::format("  * Added data node {} at {}\n", data.node->ID,
                                  EscapeControls(data.node->TCPAddr))
                    : "  * No data node added.  Run with -v to see more information\n";
  // The hint needs the added meta node's address, so it is left out when only a data node was
  // added.
  if (created && meta.node) {
    text += fmt::format(
        "\n  To join additional nodes to this cluster, run the following command:\n\n"
        "  verezer-era join {}\n\n",
        EscapeControls(meta.node->HTTPAddr));
  }
  (void)Stdout->Write(text);
  return Error();
}

}  // namespace rivezara::cmd::verezer_era::join

/*
 * Picks a sub-command by its first argument and runs it against one data node of the cluster.
 * Command asks the configured node for the cluster listing, draws a data node at random and passes
 * a configuration aimed at it to the sub-command, which makes a client of its own. Repair and
 * kill-repair share one routine and differ in the client method and the message. An unknown or
 * absent word prints the usage and ends the process.
 */
#include "cmd/verezer-era/entropy/entropy.h"

#include <random>

#include "cmd/verezer-era/config/process.h"
#include "cmd/verezer-era/config/random.h"
#include "platform/fmt/fmt.h"
#include "platform/tabwriter/tabwriter.h"

namespace rivezara::cmd::verezer_era::entropy {
namespace {

using errors::Error;

constexpr std::string_view kUsage =
    "Usage: verezer-era [options] entropy <command> [options] [<args>]\n\n"
    "Available commands are:\n"
    "   show        Show shard entropy\n"
    "   repair      Repair entropy found in a shard\n"
    "   kill-repair Cancel repair entropy request for shard\n\n"
    "Options:\n\n";

// The instances share one signature whatever the handler type, so the table below can hold them as
// plain function pointers.
template <class T>
Error RunSub(const config::Config& c, io::Writer& out, io::Writer& err,
             const std::vector<std::string>& args) {
  T sub;
  sub.c = c;
  sub.Stdout = &out;
  sub.Stderr = &err;
  return sub.Run(args);
}

struct SubCommandWord {
  std::string_view word;
  Error (*run)(const config::Config& c, io::Writer& out, io::Writer& err,
               const std::vector<std::string>& args);
};

constexpr SubCommandWord kSubCommands[] = {
    {"show", RunSub<ShowCommand>},
    {"repair", RunSub<RepairCommand>},
    {"kill-repair", RunSub<KillCommand>},
};

// The time of a nanosecond count in the machine's zone, in the default time form.
std::string LocalTime(int64_t ns) { return time::Time::FromUnixNano(ns).Local().String(); }

// Repair and its cancellation differ in their operation and their message.
Error RepairAction(const config::Config& c, io::Writer& out, io::Writer& err,
                   const std::vector<std::string>& args,
                   Error (meta::control::Client::*operation)(const std::string&),
                   std::string_view done) {
  auto client = c.NewControlClient(out, err);
  // args still begins with the sub-command's word, so the id is the second entry: for "repair 12"
  // it is "12". It goes to the client as text, unparsed.
  const std::string id = args.size() > 1 ? args[1] : "";
  if (id.empty()) return Error::New("shardID is required");
  if (Error e = ((*client).*operation)(id)) {
    return errors::Errorf("error repairing shard {}: {}", id, e);
  }
  (void)out.Write(fmt::format(fmt::runtime(done), id));
  return Error();
}

}  // namespace

// Changes c.Addr in place before returning the copy, so the command itself also points at the
// chosen node afterwards.
config::Config Command::dataConfig() {
  discovery_ = c.NewControlClient(*Stdout, *Stderr);
  auto cluster = discovery_->ShowCluster();
  if (cluster.ok() && !cluster->DataNodes.empty()) {
    // Both bounds are inclusive, hence size() - 1: three nodes give 0 to 2. For an empty listing
    // the subtraction would wrap to the largest size_t, which the test above prevents.
    std::uniform_int_distribution<size_t> pick(0, cluster->DataNodes.size() - 1);
    c.Addr = cluster->DataNodes[pick(config::Random())].HTTPAddr;
  }
  return c;
}

Error Command::Run(const std::vector<std::string>& args) {
  const std::string word = args.empty() ? "" : args[0];
  for (const SubCommandWord& sub : kSubCommands) {
    if (sub.word != word) continue;
    // The node is chosen only after a word has matched, so a mistyped word contacts no cluster.
    Error err = sub.run(dataConfig(), *Stdout, *Stderr, args);
    if (!err) return err;
    // A repair without an id thus reads "repair: shardID is required".
    return Error::Wrap(fmt::format("{}: {}", word, err.Text()), err);
  }
  (void)Stdout->Write(kUsage);
  config::PrintGlobalDefaults();
  config::Exit(1);
}

Error ShowCommand::Run(const std::vector<std::string>&) {
  auto client = c.NewControlClient(*Stdout, *Stderr);
  auto status = client->ShowEntropy();
  RZ_RETURN_IF_ERROR(status.error());

  // The table is flushed before the two shard lists go directly to Stdout, so they come out below
  // it.
  tabwriter::Writer tw(*Stdout, 4, 4, 2, ' ');
  std::string text =
      "Entropy\n==========\nID\tDatabase\tRetention Policy\tStart\tEnd\tExpires\tStatus\n";
  for (const auto& s : status->Shards) {
    // The values must keep the order and number of the headings above.
    text += tabwriter::Row(s.ID, s.Database, s.RetentionPolicy, LocalTime(s.StartTime),
                           LocalTime(s.EndTime), LocalTime(s.Expires), s.Status);
  }
  (void)tw.Write(text);
  (void)tw.Flush();
  (void)Stdout->Write(fmt::format("\nQueued Shards: {}\n", fmt::V(status->QueuedShards)));
  (void)Stdout->Write(fmt::format("\nProcessing Shards: {}\n", fmt::V(status->ProcessingShards)));
  return Error();
}

Error RepairCommand::Run(const std::vector<std::string>& args) {
  return RepairAction(c, *Stdout, *Stderr, args, &meta::control::Client::RepairEntropy,
                      "Repair Shard {} queued\n");
}

Error KillCommand::Run(const std::vector<std::string>& args) {
  return RepairAction(c, *Stdout, *Stderr, args, &meta::control::Client::CancelRepairEntropy,
                      "Canceled Repair Shard {}\n");
}

}  // namespace rivezara::cmd::verezer_era::entropy

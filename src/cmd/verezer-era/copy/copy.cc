/*
 * Runs an operation on a shard copy between two data nodes, described by a CopyAction that carries
 * the client method and the texts. RunCopyAction parses the arguments, checks source, destination
 * and id in that order, calls the method and reports, with the first failure as its result. The
 * outcomes all meet at one Close of the client.
 */
#include "cmd/verezer-era/copy/copy.h"

#include "cmd/verezer-era/config/command_line.h"
#include "platform/fmt/fmt.h"

namespace rivezara::cmd::verezer_era::copy {

errors::Error RunCopyAction(const CopyAction& action, const config::Config& c, io::Writer& out,
                            io::Writer& err, const std::vector<std::string>& args) {
  config::OptionSet fs(std::string(action.word), flag::ErrorHandling::kExitOnError, out, err,
                       std::string(action.usage));
  (void)fs->Parse(args);

  auto client = c.NewControlClient(out, err);
  const std::string src = fs->Arg(0), dest = fs->Arg(1);
  errors::Error result;
  if (src.empty()) {
    result = errors::Error::New("src is required");
  } else if (dest.empty()) {
    result = errors::Error::New("dest is required");
  } else if (auto id = config::ParseShardID(fs->Arg(2)); !id.ok()) {
    // The parser's own reason is dropped; the message quotes the text as given.
    result = errors::Errorf("invalid shard ID {}", fmt::Quote(fs->Arg(2)));
  } else if (errors::Error e = ((*client).*action.operation)(src, dest, *id)) {
    // The texts come from the action at run time, so the compiler cannot check their placeholders,
    // which must follow this argument order. Shard 7 from a:1 to b:1 prints "Copied shard 7 from
    // a:1 to b:1" on success.
    result = errors::Error::New(fmt::format(fmt::runtime(action.failed), *id, src, dest, e));
  } else {
    (void)out.Write(fmt::format(fmt::runtime(action.done), *id, src, dest));
  }
  (void)client->Close();
  return result;
}

errors::Error ShardCommand::Run(const std::vector<std::string>& args) {
  static constexpr CopyAction kCopy{
      "copy-shard",
      "Usage: verezer-era copy-shard <srcAddr> <destAddr> <shardID>\n"
      "    Copies a shard from src to dest\n\n"
      "Arguments:\n"
      "    <srcAddr> is the TCP bind address of the source data node.\n"
      "    <destAddr> is the TCP bind address of the dest data node.\n"
      "    <shardID> is the shard ID\n",
      &meta::control::Client::CopyShard,
      "Copied shard {} from {} to {}\n",
      "error copying shard {} from {} to {}: {}\n",
  };
  return RunCopyAction(kCopy, c, *Stdout, *Stderr, args);
}

}  // namespace rivezara::cmd::verezer_era::copy

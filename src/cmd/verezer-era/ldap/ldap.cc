/*
 * Runs the LDAP sub-commands against the cluster through a control client. Command::Run picks the
 * sub-command by its first argument from a table of function pointers, and RunSub builds the
 * matching object around the Command and passes on the remaining arguments. Each sub-command
 * checks its arguments before it makes a client, so a usage mistake sends no request. Failures
 * travel back as errors and get the sub-command's word in front, while wrong argument counts end
 * the process with status 1.
 */
#include "cmd/verezer-era/ldap/ldap.h"

#include <memory>

#include "cmd/verezer-era/config/command_line.h"
#include "cmd/verezer-era/config/process.h"
#include "platform/fmt/escape.h"
#include "platform/fmt/fmt.h"
#include "platform/io/copy.h"
#include "platform/os/file.h"

namespace rivezara::cmd::verezer_era::ldap {
namespace {

using errors::Error;
using meta::control::Client;

// The text ends with the options heading because Command::Run prints the global options right
// after it.
constexpr std::string_view kUsage =
    "Usage: verezer-era [options] ldap <command> [options] [<args>]\n\n"
    "Available commands are:\n"
    "   get-config    Get the LDAP config for the entire cluster\n"
    "   set-config    Set the LDAP config for the entire cluster\n"
    "   sample-config Print out a sample LDAP config\n"
    "   verify        Attempt to authenticate using LDAP, and emit a verbose log\n\n"
    "   purge-cache Clear the cache on all data nodes\n"
    "   warm-cache  Download group membership from configured LDAP server and preload cache "
    "on data nodes\n\n"
    "Options:\n\n";

// What the sub-commands share of the command: its configuration and streams.
class SubCommand {
 public:
  // Only a reference is kept, so the Command has to outlive the sub-command; RunSub ensures this
  // by using a temporary.
  explicit SubCommand(Command& c) : c_(c) {}

 protected:
  std::unique_ptr<Client> NewClient() const { return c_.c.NewControlClient(out(), err()); }
  io::Writer& out() const { return *c_.Stdout; }
  io::Writer& err() const { return *c_.Stderr; }

  // An option set whose usage is `usage` alone: these usage texts describe their options
  // in words.
  config::OptionSet Flags(std::string usage) const {
    return config::OptionSet("", flag::ErrorHandling::kExitOnError, out(), err(), std::move(usage),
                             "", config::Listing::kHidden);
  }
  // A wrong number of arguments: the usage, status 1.
  [[noreturn]] static void BadArguments(const config::OptionSet& fs) {
    fs.Usage();
    config::Exit(1);
  }

  // The configuration text at `path`, or all of standard input for "-"; no more than a
  // meta node would take.
  errors::Result<std::string> ReadConfig(const std::string& path) const {
    // A file really named "-" has to be given with a path, such as "./-".
    if (path != "-") return os::ReadFile(path, io::MaxDocumentBytes);
    return io::ReadAll(*c_.Stdin, io::MaxDocumentBytes, "standard input");
  }

  // A document of the node's (a configuration, a log), whole as the node sent it and
  // followed by a line break, or the failure to get it.
  Error Print(const errors::Result<std::string>& document) const {
    // An Error tests true when it holds a failure, so a good result passes through here and is
    // printed.
    RZ_RETURN_IF_ERROR(document.error());
    (void)out().Write(fmt::format("{}\n", *document));
    return Error();
  }
  Error Print(const Error& err, std::string_view message) const {
    RZ_RETURN_IF_ERROR(err);
    (void)out().Write(fmt::format("{}\n", message));
    return Error();
  }

 private:
  Command& c_;
};

// No option set is used here, so any argument at all, even a request for help, prints the usage
// and ends with status 1.
struct GetConfigCommand : SubCommand {
  using SubCommand::SubCommand;
  Error Run(const std::vector<std::string>& args) {
    if (!args.empty()) {
      (void)out().Write(
          "Usage: verezer-era ldap get-config\n"
          "    Prints the LDAP config of the cluster to stdout\n");
      config::Exit(1);
    }
    return Print(NewClient()->GetLDAPConfig());
  }
};

struct SetConfigCommand : SubCommand {
  using SubCommand::SubCommand;
  Error Run(const std::vector<std::string>& args) {
    auto fs = Flags(
        "Usage: verezer-era ldap set-config CONFIG_TOML_PATH\n"
        "    Uploads the given LDAP config to the cluster.\n\n"
        "Arguments:\n"
        "    CONFIG_TOML_PATH: path to LDAP config on disk.\n"
        "                      Use - to read from stdin.\n");
    (void)fs->Parse(args);
    if (fs->NArg() != 1) BadArguments(fs);
    // The text is read in full before a client exists, so an unreadable file leaves the cluster's
    // configuration untouched.
    RZ_ASSIGN_OR_RETURN(std::string toml, ReadConfig(fs->Arg(0)));
    return NewClient()->SetLDAPConfig(toml);
  }
};

struct VerifyCommand : SubCommand {
  using SubCommand::SubCommand;
  Error Run(const std::vector<std::string>& args) {
    std::string path;
    auto fs = Flags(
        "Usage: verezer-era ldap verify [-ldap-config LDAP_CONFIG_PATH] [USERNAME PASSWORD]\n"
        "    Emits a verbose log of attempting to connect to LDAP with the given config and "
        "credentials.\n\n"
        "Options:\n"
        "    -ldap-config: path to LDAP config on disk. Use - to read from stdin.\n"
        "                  If not provided, uses the config stored on the server.\n"
        "Arguments:\n"
        "    USERNAME, PASSWORD: credentials to use in authentication attempt.\n");
    fs->StringVar(&path, "ldap-config", "",
                  "Path to LDAP config on disk. Use - to read from stdin. If not provided, "
                  "uses the config stored on the server.");
    (void)fs->Parse(args);
    // The user name and password go together: none or both are accepted, a single one is refused.
    if (fs->NArg() != 0 && fs->NArg() != 2) BadArguments(fs);
    std::string toml;
    // Without the option toml stays empty, and the empty text is what asks for the configuration
    // stored on the server.
    if (!path.empty()) {
      RZ_ASSIGN_OR_RETURN(toml, ReadConfig(path));
    }
    return Print(NewClient()->LDAPVerify(toml, fs->Arg(0), fs->Arg(1)));
  }
};

struct PurgeCacheCommand : SubCommand {
  using SubCommand::SubCommand;
  Error Run(const std::vector<std::string>& args) {
    auto fs = Flags(
        "Usage: verezer-era ldap purge-cache\n"
        "    Instructs all data nodes in the cluster to clear their cached LDAP users and "
        "roles.\n");
    (void)fs->Parse(args);
    if (fs->NArg() != 0) BadArguments(fs);
    return Print(NewClient()->LDAPCachePurge(), "LDAP cache purged successfully.");
  }
};

struct WarmCacheCommand : SubCommand {
  using SubCommand::SubCommand;
  Error Run(const std::vector<std::string>& args) {
    bool cancel = false, status = false;
    auto fs = Flags(
        "Usage: verezer-era ldap warm-cache [-cancel | -status]\n"
        "    Downloads LDAP group membership and loads the cache on all data nodes with that "
        "information.\n\n"
        "    If -cancel is provided, it cancels an in-progress cache warm.\n"
        "    If -status is provided, it prints whether a cache warm is running, or the status "
        "of the last run.\n"
        "    Otherwise, it requests a cache warm.\n");
    fs->BoolVar(&cancel, "cancel", false, "Cancel a running cache warm");
    fs->BoolVar(&status, "status", false, "Print status of most recent cache warm operation");
    (void)fs->Parse(args);
    if (fs->NArg() != 0) BadArguments(fs);
    auto client = NewClient();
    // Status is tested first, so with both -status and -cancel given the state is printed and
    // nothing is canceled.
    if (status) {
      // The state is the node's word on a line of the tool's own: escaped.
      RZ_ASSIGN_OR_RETURN(const std::string state, client->LDAPCacheWarmStatus());
      (void)out().Write("LDAP cache warm status: " + fmt::EscapeControls(state) + "\n");
      return Error();
    }
    if (cancel) return Print(client->CancelLDAPCacheWarm(), "LDAP cache warm task canceled.");
    return Print(client->StartLDAPCacheWarm(), "LDAP cache warm task initialized successfully.");
  }
};

// One instance per sub-command gives them all the same plain function signature, which is what
// lets the table hold them as pointers.
template <class T>
Error RunSub(Command& c, const std::vector<std::string>& args) {
  return T(c).Run(args);
}

struct SubCommandWord {
  std::string_view word;
  Error (*run)(Command& c, const std::vector<std::string>& args);
};

// The word sample-config is not listed because Command::Run answers it itself, without a client.
constexpr SubCommandWord kSubCommands[] = {
    {"get-config", RunSub<GetConfigCommand>}, {"set-config", RunSub<SetConfigCommand>},
    {"verify", RunSub<VerifyCommand>},        {"purge-cache", RunSub<PurgeCacheCommand>},
    {"warm-cache", RunSub<WarmCacheCommand>},
};

}  // namespace

Error Command::Run(const std::vector<std::string>& args) {
  // With no arguments the word is empty; it matches no entry, so the call ends at the usage below.
  const std::string word = args.empty() ? "" : args[0];
  if (word == "sample-config") {
    (void)Stdout->Write(fmt::format("{}\n", kSampleConfig));
    return Error();
  }
  for (const SubCommandWord& sub : kSubCommands) {
    if (sub.word != word) continue;
    // Skipping the first element is valid here: a match means the word was not empty, so args has
    // at least one element.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    Error err = sub.run(*this, rest);
    if (!err) return err;
    // A failure of set-config, for example, reads "set-config: " and then its own text; err is
    // handed to Wrap along with the new text.
    return Error::Wrap(fmt::format("{}: {}", word, err.Text()), err);
  }
  (void)Stdout->Write(kUsage);
  config::PrintGlobalDefaults();
  // No return follows, since Exit does not come back.
  config::Exit(1);
}

}  // namespace rivezara::cmd::verezer_era::ldap

/*
 * Turns the process's arguments into one command run. The global options fill a shared
 * configuration, which a configuration file may then complete, and the first free argument picks
 * the handler that receives it. The order matters: the authentication type is checked before the
 * file is read, and the file is applied before the handler copies the configuration. Problems with
 * options or the command word end the process here, while errors from the file or a handler go
 * back to the caller.
 */
#include "cmd/verezer-era/main.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "cmd/verezer-era/commands.h"
#include "cmd/verezer-era/config/process.h"
#include "cmd/vivodor-oruz/run/run.h"
#include "logger/logger.h"
#include "platform/flag/flag.h"
#include "platform/fmt/escape.h"
#include "platform/fmt/fmt.h"

namespace rivezara::cmd::verezer_era {
namespace {

using errors::Error;

// The global options as the option set fills them.
struct GlobalOptions {
  config::Config config;
  std::string config_path;
  std::string auth_type;
};

// The option set keeps pointers into o, so o must live at least as long as fs is used.
void Define(flag::FlagSet& fs, GlobalOptions& o) {
  const std::string default_bind = std::string("localhost") + ":8091";
  fs.StringVar(&o.config.Addr, "bind", default_bind, "Bind HTTP address of a meta node");
  fs.BoolVar(&o.config.UseTLS, "bind-tls", false, "Use TLS");
  fs.BoolVar(&o.config.SkipTLSVerification, "k", false,
             "Skip certficate verification (ignored without -bind-tls)");
  fs.StringVar(&o.config_path, "config", "", "Config file path");
  fs.StringVar(&o.auth_type, "auth-type", "none",
               "Type of authentication to use (none, basic, jwt)");
  fs.StringVar(&o.config.Username, "user", "",
               "User name (ignored without -auth-type basic | jwt)");
  fs.StringVar(&o.config.Password, "pwd", "", "Password (ignored without -auth-type basic)");
  fs.StringVar(&o.config.SharedSecret, "secret", "",
               "JWT shared secret (ignored without -auth-type jwt)");
}

std::string UsageText() {
  std::string text =
      "Usage: verezer-era [options] <command> [options] [<args>]\n\nAvailable commands are:\n";
  for (const CommandWord& c : Commands()) {
    text += fmt::format("   {:<20}{}\n", c.word, c.description);
  }
  text += "\nOptions:\n\n";
  return text;
}

// Case does not matter: "JWT" and "jwt" both give BearerAuth. An unknown text gives no value,
// which Run reports as an error.
std::optional<meta::control::AuthType> MapAuthType(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (text == "jwt") return meta::control::BearerAuth;
  if (text == "none") return meta::control::NoAuth;
  if (text == "basic") return meta::control::BasicAuth;
  return std::nullopt;
}

// Takes what the command configuration needs from the meta node configuration file. The
// loading is logged on `log`: standard error, with the tool's other log entries, so that
// standard output holds the command's results alone.
Error ApplyConfigFile(const std::string& path, io::Writer& log, config::Config& c) {
  auto loaded = vivodor_oruz::run::ParseConfig(path, logger::New(log));
  if (!loaded.ok()) return Error::Wrap("parse config: " + loaded.error().Text(), loaded.error());
  meta::Config& file = *loaded;
  // The environment is applied before Validate, so the values checked are the ones that will be
  // used.
  if (Error e = file.ApplyEnvOverrides()) return Error::Wrap("apply env config: " + e.Text(), e);
  RZ_RETURN_IF_ERROR(file.Meta->Validate());
  if (c.Addr.empty()) c.Addr = file.BindAddress;
  // A secret given on the command line wins over the one in the file.
  if (c.SharedSecret.empty()) c.SharedSecret = file.Meta->SharedSecret;
  if (c.UseTLS && !c.SkipTLSVerification) {
    RZ_ASSIGN_OR_RETURN(c.TLS, file.TLS.Parse());
  }
  return Error();
}

}  // namespace

std::string ErrorLine(const errors::Error& e) {
  std::string_view text = e.Text();
  const bool ends_line = text.ends_with('\n');
  // Only the last line feed is spared from escaping: a text of a, line feed, b, line feed prints
  // as one line with the inner break escaped, followed by a blank line.
  if (ends_line) text.remove_suffix(1);
  return fmt::EscapeControls(text) + (ends_line ? "\n\n" : "\n");
}

void ExitProcess(int status) { std::_Exit(status); }

Error Main::Run(const std::vector<std::string>& args) {
  // Static, so that the option fields and the set handed to SetGlobalOptions last until the
  // process ends.
  static GlobalOptions options;
  static flag::FlagSet fs("verezer-era", flag::ErrorHandling::kExitOnError);
  Define(fs, options);
  fs.SetOutput(Stderr);
  fs.SetExit([](int status) { ExitProcess(status); });
  auto usage = [this] {
    (void)Stdout->Write(UsageText());
    fs.PrintDefaults();
  };
  fs.SetUsage(usage);
  config::SetGlobalOptions(&fs);
  (void)fs.Parse(args);

  config::Config& c = options.config;
  std::optional<meta::control::AuthType> auth = MapAuthType(options.auth_type);
  if (!auth) {
    (void)Stdout->Write(fmt::format("invalid -auth-type: {}\n", options.auth_type));
    usage();
    ExitProcess(1);
  }
  c.AuthType = *auth;

  if (!options.config_path.empty()) {
    RZ_RETURN_IF_ERROR(ApplyConfigFile(options.config_path, *Stderr, c));
  }

  const std::string word = fs.Arg(0);
  for (const CommandWord& command : Commands()) {
    if (command.word != word) continue;
    // The command word is dropped, so the handler parses what follows it as its own options and
    // arguments.
    std::vector<std::string> rest(fs.Args().begin() + 1, fs.Args().end());
    Error e = command.run(Invocation{c, Stdin, Stdout, Stderr}, rest);
    if (!e) return e;
    // The original error stays wrapped as the cause; its text becomes, for example, "remove-meta:
    // addr is required".
    return Error::Wrap(fmt::format("{}: {}", word, e.Text()), e);
  }
  usage();
  ExitProcess(1);
}

}  // namespace rivezara::cmd::verezer_era

/*
 * Obtains a token from the control client for the chosen lifetime and prints it alone on a line,
 * so that the output can be captured as it is.
 */
#include "cmd/verezer-era/token/token.h"

#include "cmd/verezer-era/config/command_line.h"

namespace rivezara::cmd::verezer_era::token {

errors::Error TokenCommand::Run(const std::vector<std::string>& args) {
  time::Duration expiry = time::Minute;
  config::OptionSet fs("token", flag::ErrorHandling::kExitOnError, *Stdout, *Stderr,
                       "Usage: verezer-era -auth-type jwt -secret <shared secret> token "
                       "[options]\n    Generates a signed JWT token\n\n");
  fs->DurationVar(&expiry, "exp", time::Minute, "token will expire after this duration");
  (void)fs->Parse(args);  // free arguments are ignored

  auto client = c.NewControlClient(*Stdout, *Stderr);
  auto token = client->Token(expiry);
  (void)client->Close();
  // The token may be dereferenced only after this check; on failure nothing is written to Stdout
  // here.
  RZ_RETURN_IF_ERROR(token.error());
  (void)Stdout->Write(*token + "\n");
  return errors::Error();
}

}  // namespace rivezara::cmd::verezer_era::token

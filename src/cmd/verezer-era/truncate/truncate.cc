/*
 * Sends one truncation request with the chosen delay through the control client and confirms it on
 * standard output.
 */
#include "cmd/verezer-era/truncate/truncate.h"

#include "cmd/verezer-era/config/command_line.h"

namespace rivezara::cmd::verezer_era::truncate {

errors::Error Command::Run(const std::vector<std::string>& args) {
  config::OptionSet fs("truncate-shards", flag::ErrorHandling::kExitOnError, *Stdout, *Stderr,
                       "Usage: verezer-era [options] truncate-shards [-delay DELAY]\n"
                       "    Truncates current shards so that writes will include new nodes\n\n");
  // Without -delay the option's default of one minute applies, not the 0 the member starts with.
  fs->DurationVar(&delay, "delay", time::Minute, "duration from now to truncate shards");
  (void)fs->Parse(args);  // free arguments are ignored

  auto client = c.NewControlClient(*Stdout, *Stderr);
  errors::Error err = client->TruncateShards(delay);
  (void)client->Close();
  // The confirmation below is printed only when the request succeeded.
  RZ_RETURN_IF_ERROR(err);
  (void)Stdout->Write("Truncated shards.\n");
  return errors::Error();
}

}  // namespace rivezara::cmd::verezer_era::truncate

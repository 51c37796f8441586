/*
 * Turns the command configuration into control clients, and into a copy aimed at another node.
 */
#include "cmd/verezer-era/config/config.h"

#include "logger/logger.h"

namespace rivezara::cmd::verezer_era::config {

namespace control = meta::control;

// Both loggers write to the caller's streams, so a caller that wants silence passes Discard()
// twice.
std::unique_ptr<control::Client> Config::NewControlClient(
    io::Writer& stdout_writer, io::Writer& stderr_writer,
    std::vector<control::ClientOption> extra) const {
  std::vector<control::ClientOption> options = {
      control::WithTLS(TLS, UseTLS, SkipTLSVerification),
      control::WithOutputLogger(logger::New(stdout_writer)),
      control::WithErrorLogger(logger::New(stderr_writer)),
      control::UseAuth(AuthType, Username, Password, SharedSecret),
  };
  for (auto& option : extra) options.push_back(std::move(option));
  return control::NewClient(Addr, std::move(options));
}

// Works on a copy, so the caller's own configuration keeps its address and TLS settings.
Config Config::WithAddr(std::string addr) const {
  Config c = *this;
  c.Addr = std::move(addr);
  c.TLS.reset();
  return c;
}

}  // namespace rivezara::cmd::verezer_era::config

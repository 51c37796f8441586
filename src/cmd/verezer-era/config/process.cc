/*
 * Holds the process-wide pieces that handlers share: the exits, the registered global options and
 * the discarding writer.
 */
#include "cmd/verezer-era/config/process.h"

#include <unistd.h>

#include <cstdlib>

namespace rivezara::cmd::verezer_era::config {
namespace {

// Not owned: the registered set must outlive each later listing.
const flag::FlagSet* global_options = nullptr;

class DiscardWriter : public io::Writer {
 public:
  errors::Error Write(std::string_view) override { return errors::Error(); }
};

}  // namespace

void Exit(int status) { std::_Exit(status); }

void OutOfMemory() {
  // Static text and a raw write, since no memory can be had here.
  static constexpr std::string_view kLine = "verezer-era: out of memory\n";
  (void)!::write(STDERR_FILENO, kLine.data(), kLine.size());
  ::_exit(1);
}

void SetGlobalOptions(const flag::FlagSet* options) { global_options = options; }

void PrintGlobalDefaults() {
  if (global_options != nullptr) global_options->PrintDefaults();
}

io::Writer& Discard() {
  static DiscardWriter writer;
  return writer;
}

}  // namespace rivezara::cmd::verezer_era::config

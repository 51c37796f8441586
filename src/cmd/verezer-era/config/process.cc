#include "cmd/verezer-era/config/process.h"

#include <cstdlib>

namespace rivezara::cmd::verezer_era::config {
namespace {

const flag::FlagSet* global_options = nullptr;

class DiscardWriter : public io::Writer {
 public:
  errors::Error Write(std::string_view) override { return errors::Error(); }
};

}  // namespace

void Exit(int status) { std::_Exit(status); }

void SetGlobalOptions(const flag::FlagSet* options) { global_options = options; }

void PrintGlobalDefaults() {
  if (global_options != nullptr) global_options->PrintDefaults();
}

io::Writer& Discard() {
  static DiscardWriter writer;
  return writer;
}

}  // namespace rivezara::cmd::verezer_era::config

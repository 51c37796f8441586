// A meta node configuration file and environment from arbitrary bytes. The input is the
// file (possibly led by a byte-order mark), then after a NUL byte the environment as
// NAME=VALUE lines. Decoding, the overrides and validation may fail but must never crash;
// a decoded configuration survives copying.
#include <map>
#include <string>

#include "fuzz/fuzz.h"
#include "meta/config.h"

using namespace rivezara;

namespace {

std::map<std::string, std::string> ParseEnvironment(std::string_view text) {
  std::map<std::string, std::string> env;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos) env[std::string(line.substr(0, eq))] = line.substr(eq + 1);
  }
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::Bytes(data, size);
  constexpr std::string_view kSeparator("\0\0\0\0", 4);
  const size_t cut = std::min(input.find(kSeparator), input.size());
  const std::string_view file = input.substr(0, cut);
  const auto env = ParseEnvironment(input.substr(std::min(cut + kSeparator.size(), input.size())));

  meta::Config c = meta::NewConfig();
  if (c.FromToml(meta::DecodeByteOrderMark(file))) return 0;
  const errors::Error applied = c.ApplyEnvOverrides([&env](const std::string& name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  });
  (void)c.Validate();
  (void)c.TLS.Parse();
  if (applied) return 0;
  meta::Config copy = c.Clone();
  fuzz::Check(copy.Meta != c.Meta && copy.Meta->Base != c.Meta->Base, "a clone owns its tables");
  fuzz::Check(copy.Meta->Base->Dir == c.Meta->Base->Dir &&
                  copy.Meta->SharedSecret == c.Meta->SharedSecret &&
                  copy.Logging.Level == c.Logging.Level,
              "a clone holds the same settings");
  return 0;
}

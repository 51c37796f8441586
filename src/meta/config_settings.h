// The settings of the meta node configuration as one table, read by both the TOML
// decoder and the environment overrides so that the keys are written down once.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "logger/logger.h"
#include "toml/types.h"

namespace rivezara::meta {

struct Config;

struct Setting;
using Settings = std::vector<Setting>;

// One setting: its file key (empty for a record embedded without a key), its name as
// declared in its record (for error texts) and where it lives.
struct Setting {
  using Target = std::variant<std::string*, bool*, toml::Duration*, logger::Level*,
                              std::vector<std::string>*, Settings>;
  std::string_view key;
  std::string_view name;
  Target target;
};

// The settings of `config` in declaration order. Settings without a file key are not in
// the table: neither the file nor the environment sets them.
Settings SettingsOf(Config& config);

}  // namespace rivezara::meta

// Decoding TOML text over a table of settings (the one place that calls the TOML parser).
#pragma once

#include <string_view>

#include "meta/config_settings.h"
#include "platform/errors/errors.h"

namespace rivezara::meta {

// Decodes `text` into `settings`: a key names the setting whose key it equals, or else one
// whose key equals it ignoring letter case; absent keys leave their settings unchanged and
// keys that name no setting are ignored. Values decoded before a failure stay set. A key or
// header of more than toml::MaxDepth parts fails the text before anything is decoded.
errors::Error DecodeToml(std::string_view text, const Settings& settings);

}  // namespace rivezara::meta

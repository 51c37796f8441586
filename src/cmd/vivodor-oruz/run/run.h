// Loading a meta node configuration file for the -config option.
#pragma once

#include <string>

#include "logger/logger.h"
#include "meta/config.h"
#include "platform/errors/result.h"

namespace rivezara::cmd::vivodor_oruz::run {

// Reads the file over the default meta node configuration (an empty path gives the demo
// configuration). Neither applies environment overrides nor validates.
errors::Result<meta::Config> ParseConfig(const std::string& path, const logger::Logger& log);

}  // namespace rivezara::cmd::vivodor_oruz::run

/*
 * Chooses between the demo configuration and a file read over the defaults, logging which.
 */
#include "cmd/vivodor-oruz/run/run.h"

namespace rivezara::cmd::vivodor_oruz::run {

errors::Result<meta::Config> ParseConfig(const std::string& path, const logger::Logger& log) {
  if (path.empty()) {
    log.Info("No configuration provided, using default settings");
    return meta::NewDemoConfig();
  }
  log.Info("Loading configuration file", {logger::String("path", path)});
  // The defaults come first, so settings the file leaves out keep them.
  meta::Config c = meta::NewConfig();
  RZ_RETURN_IF_ERROR(c.FromTomlFile(path));
  return c;
}

}  // namespace rivezara::cmd::vivodor_oruz::run

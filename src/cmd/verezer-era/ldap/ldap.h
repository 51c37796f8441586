// The word "ldap": the cluster's LDAP configuration (get, set, verify, a built-in sample)
// and the data nodes' cache of LDAP users and roles (purge, warm).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmd/verezer-era/config/config.h"
#include "platform/errors/errors.h"
#include "platform/io/io.h"

namespace rivezara::cmd::verezer_era::ldap {

struct Command {
  config::Config c;
  io::Reader* Stdin = nullptr;
  io::Writer* Stdout = nullptr;
  io::Writer* Stderr = nullptr;

  // The first argument names the sub-command; its error comes back behind its word.
  errors::Error Run(const std::vector<std::string>& args);
};

// The sample configuration that "sample-config" prints.
extern const std::string_view kSampleConfig;

}  // namespace rivezara::cmd::verezer_era::ldap

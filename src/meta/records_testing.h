// Test helper: grant and restriction records from their conditions.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "meta/grant.h"

namespace rivezara::meta::testing {

// A Grant or Restriction with the selector, permissions and id given.
template <class Record>
Record Rule(Match db, Match m, Tags tags, std::vector<std::string> perms, uint64_t id = 0) {
  Record r;
  r.ID = id;
  r.Database = std::move(db);
  r.Measurement = std::move(m);
  r.Tags = std::move(tags);
  r.Permissions = std::move(perms);
  return r;
}

}  // namespace rivezara::meta::testing

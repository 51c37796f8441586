// Tag sets for tests, written as a list of key/value pairs.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "models/tags.h"

namespace rivezara::models {

// The tags in the order given, viewing the given bytes (not sorted).
inline Tags TagsOf(std::initializer_list<std::pair<std::string_view, std::string_view>> kv) {
  std::vector<Tag> tags;
  for (auto [k, v] : kv) tags.emplace_back(k, v);
  return Tags(std::move(tags));
}

}  // namespace rivezara::models

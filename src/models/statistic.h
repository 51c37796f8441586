// A named set of measurements that a component reports.
#pragma once

#include <any>
#include <map>
#include <string>

namespace rivezara::models {

struct Statistic {
  std::string Name;                         // JSON key "name"
  std::map<std::string, std::string> Tags;  // JSON key "tags"
  std::map<std::string, std::any> Values;   // JSON key "values"
};

}  // namespace rivezara::models

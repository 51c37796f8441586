// Form and query encoding (application/x-www-form-urlencoded).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rivezara::form {

// Keeps A-Z a-z 0-9 - _ . ~, writes a blank as "+" and every other byte as %XX (upper-case
// hexadecimal).
std::string QueryEscape(std::string_view s);

// Keys, each with one or more values.
class Values {
 public:
  // Replaces the key's values by `value`.
  void Set(std::string key, std::string value);
  // Appends `value` to the key's values.
  void Add(std::string key, std::string value);
  // The key's first value, or empty.
  std::string Get(std::string_view key) const;
  bool Has(std::string_view key) const { return m_.find(key) != m_.end(); }
  void Del(std::string_view key);
  bool empty() const { return m_.empty(); }

  // "k=v&k2=v2": keys in ascending byte order, each key's values in the order added, keys
  // and values escaped by QueryEscape; empty when there are no keys.
  std::string Encode() const;

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> m_;
};

}  // namespace rivezara::form

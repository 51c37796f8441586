// HTTP header fields.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rivezara::http {

// Fields in the order they were added; names compare without regard to ASCII case.
class Header {
 public:
  using Field = std::pair<std::string, std::string>;

  // The first value of `name`, or "" when there is none.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every value of `name` by one.
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  const std::vector<Field>& Fields() const { return fields_; }

 private:
  std::vector<Field> fields_;
};

}  // namespace rivezara::http

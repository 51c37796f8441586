#include "rorozeze/regex_cache.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace rivezara::rorozeze {
namespace {

// Enough for every pattern of a busy server's dashboards; when full it starts over rather
// than growing with patterns from outside. Long patterns are compiled each time, so the
// cache holds at most kCapacity x kLongest bytes of pattern text.
constexpr size_t kCapacity = 1024;
constexpr size_t kLongest = 1024;

struct Cache {
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::mutex mu;
  std::unordered_map<std::string, RegexPtr, Hash, std::equal_to<>> entries;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

}  // namespace

errors::Result<RegexPtr> CompileCached(std::string_view pattern) {
  if (pattern.size() > kLongest) return Regex::Compile(pattern);
  Cache& c = TheCache();
  {
    std::lock_guard lock(c.mu);
    if (const auto it = c.entries.find(pattern); it != c.entries.end()) return it->second;
  }
  auto re = Regex::Compile(pattern);
  if (!re.ok()) return re;
  std::lock_guard lock(c.mu);
  if (c.entries.size() >= kCapacity) c.entries.clear();
  c.entries.emplace(std::string(pattern), *re);
  return re;
}

}  // namespace rivezara::rorozeze

#include "rorozeze/regex_cache.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace rivezara::rorozeze {
namespace {

// Long patterns are compiled each time, so the cache holds at most max_patterns x kLongest
// bytes of pattern text.
constexpr size_t kLongest = 1024;

struct Hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

}  // namespace

struct RegexCache::State {
  const size_t max_patterns;
  const size_t max_program;
  mutable std::mutex mu;
  std::unordered_map<std::string, RegexPtr, Hash, std::equal_to<>> entries;
  size_t program = 0;  // the sum of the entries' costs
};

RegexCache::RegexCache(size_t max_patterns, size_t max_program)
    : state_(new State{max_patterns, max_program}) {}

RegexCache::~RegexCache() = default;

size_t RegexCache::Cost(const Regex& re) {
  // A compiled expression always has a forward program; a negative size means none.
  const int size = re.Re().ProgramSize();
  return size > 0 ? 2 * static_cast<size_t>(size) : 0;
}

errors::Result<RegexPtr> RegexCache::Compile(std::string_view pattern) {
  if (pattern.size() > kLongest) return Regex::Compile(pattern);
  State& s = *state_;
  {
    std::lock_guard lock(s.mu);
    if (const auto it = s.entries.find(pattern); it != s.entries.end()) return it->second;
  }
  auto re = Regex::Compile(pattern);
  if (!re.ok()) return re;
  const size_t cost = Cost(**re);
  if (cost > s.max_program) return re;
  std::lock_guard lock(s.mu);
  // Another thread may have cached the same pattern meanwhile: keep its entry.
  if (const auto it = s.entries.find(pattern); it != s.entries.end()) return it->second;
  if (s.entries.size() >= s.max_patterns || s.program + cost > s.max_program) {
    s.entries.clear();
    s.program = 0;
  }
  s.entries.emplace(std::string(pattern), *re);
  s.program += cost;
  return re;
}

size_t RegexCache::Patterns() const {
  std::lock_guard lock(state_->mu);
  return state_->entries.size();
}

size_t RegexCache::Program() const {
  std::lock_guard lock(state_->mu);
  return state_->program;
}

RegexCache& SharedRegexCache() {
  static RegexCache cache(1024, 1'000'000);
  return cache;
}

errors::Result<RegexPtr> CompileCached(std::string_view pattern) {
  return SharedRegexCache().Compile(pattern);
}

}  // namespace rivezara::rorozeze

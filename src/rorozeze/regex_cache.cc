#include "rorozeze/regex_cache.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/hash/hash.h"

namespace rivezara::rorozeze {
namespace {

// Long patterns are compiled each time, so the cache holds at most max_patterns x kLongest
// bytes of pattern text.
constexpr size_t kLongest = 1024;

// What RE2 and the cache hold outside an expression's budget, measured with RE2's allocations
// over the patterns that keep the most (regex_cache_test.cc checks the bound): the RE2 and
// Regex objects and the cache's node; the parse tree and the copies of the text per byte of
// pattern; and the ranges of a Unicode class, the largest of which is about 5 KiB.
constexpr size_t kPerPattern = 4 << 10;
constexpr size_t kPerByte = 64;
constexpr size_t kPerUnicodeClass = 6 << 10;

// \p and \P escapes, counted over the text: a \\p counted too only overcharges.
size_t UnicodeClasses(std::string_view s) {
  size_t n = 0;
  for (size_t i = s.find('\\'); i != std::string_view::npos && i + 1 < s.size();
       i = s.find('\\', i + 1)) {
    n += s[i + 1] == 'p' || s[i + 1] == 'P';
  }
  return n;
}

// Cost() of a pattern compiled with `max_mem`, known before compiling it.
size_t Charge(int64_t max_mem, std::string_view pattern) {
  return static_cast<size_t>(max_mem) + kPerPattern + kPerByte * pattern.size() +
         kPerUnicodeClass * UnicodeClasses(pattern);
}

}  // namespace

struct RegexCache::State {
  const size_t max_patterns;
  const size_t max_bytes;
  mutable std::mutex mu;
  hash::StringMap<RegexPtr> entries;
  size_t bytes = 0;  // the sum of the entries' costs
};

RegexCache::RegexCache(size_t max_patterns, size_t max_bytes)
    : state_(new State{max_patterns, max_bytes}) {}

RegexCache::~RegexCache() = default;

size_t RegexCache::Cost(const Regex& re) {
  return Charge(re.Re().options().max_mem(), re.Pattern());
}

errors::Result<RegexPtr> RegexCache::Compile(std::string_view pattern) {
  if (pattern.size() > kLongest) return Regex::Compile(pattern);
  State& s = *state_;
  {
    std::lock_guard lock(s.mu);
    if (const auto it = s.entries.find(pattern); it != s.entries.end()) return it->second;
  }
  const size_t cost = Charge(kPatternMemory, pattern);
  if (cost > s.max_bytes) return Regex::Compile(pattern);
  auto re = Regex::Compile(pattern, kPatternMemory);
  // Too large for the budget, or wrong: what the default budget makes of it is the answer.
  if (!re.ok()) return Regex::Compile(pattern);
  std::lock_guard lock(s.mu);
  // Another thread may have cached the same pattern meanwhile: keep its entry.
  if (const auto it = s.entries.find(pattern); it != s.entries.end()) return it->second;
  if (s.entries.size() >= s.max_patterns || s.bytes + cost > s.max_bytes) {
    s.entries.clear();
    s.bytes = 0;
  }
  s.entries.emplace(std::string(pattern), *re);
  s.bytes += cost;
  return re;
}

size_t RegexCache::Patterns() const {
  std::lock_guard lock(state_->mu);
  return state_->entries.size();
}

size_t RegexCache::Bytes() const {
  std::lock_guard lock(state_->mu);
  return state_->bytes;
}

RegexCache& SharedRegexCache() {
  static RegexCache cache(1024, size_t{256} << 20);
  return cache;
}

errors::Result<RegexPtr> CompileCached(std::string_view pattern) {
  return SharedRegexCache().Compile(pattern);
}

}  // namespace rivezara::rorozeze

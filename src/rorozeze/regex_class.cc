#include "rorozeze/regex_class.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace rivezara::rorozeze {
namespace {

constexpr char32_t kMaxRune = 0x10FFFF;
constexpr char32_t kChunk = 0x10000;

// UTF-8 of `c`, surrogates written in the three-byte form the matcher accepts.
void AppendCodePoint(std::string& out, char32_t c) {
  auto byte = [&](uint32_t b) { out.push_back(static_cast<char>(b)); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | (c >> 6));
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | (c >> 12));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | (c >> 18));
    byte(0x80 | ((c >> 12) & 0x3F));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}

// Runs `re` over every code point, a chunk of 65,536 at a time, and collects the members
// it finds, stopping past the limit.
std::optional<RuneRanges> Scan(const re2::RE2& re) {
  std::vector<char32_t> members;
  std::string text;
  std::vector<size_t> starts;  // the offset of each code point of the chunk in `text`
  for (char32_t base = 0; base <= kMaxRune; base += kChunk) {
    text.clear();
    starts.clear();
    for (char32_t c = base; c < base + kChunk; ++c) {
      starts.push_back(text.size());
      AppendCodePoint(text, c);
    }
    re2::StringPiece in(text), match;
    while (re2::RE2::FindAndConsume(&in, re, &match)) {
      const size_t at = static_cast<size_t>(match.data() - text.data());
      const auto it = std::lower_bound(starts.begin(), starts.end(), at);
      // An item that is not one class would match other than one code point.
      if (it == starts.end() || *it != at) return std::nullopt;
      const size_t end = it + 1 == starts.end() ? text.size() : *(it + 1);
      if (at + match.size() != end) return std::nullopt;
      members.push_back(base + static_cast<char32_t>(it - starts.begin()));
      if (members.size() > kMaxClassMembers) return std::nullopt;
    }
  }
  // None found: a class that matches nothing (\P{Any}), or an item misread; either way
  // nothing to list.
  if (members.empty()) return std::nullopt;
  RuneRanges out;
  for (const char32_t c : members) {
    if (!out.empty() && out.back().hi + 1 == c) {
      out.back().hi = c;
    } else {
      out.push_back({c, c});
    }
  }
  return out;
}

}  // namespace

std::optional<RuneRanges> NamedClassMembers(std::string_view item) {
  static std::mutex mu;
  static std::map<std::string, std::optional<RuneRanges>, std::less<>> known;
  {
    std::lock_guard lock(mu);
    if (const auto it = known.find(item); it != known.end()) return it->second;
  }
  re2::RE2::Options options;
  options.set_log_errors(false);
  // One capture around one class: every match is one code point.
  const re2::RE2 re("(" + std::string(item) + ")", options);
  if (!re.ok()) return std::nullopt;  // not remembered: the names that are are finite
  auto members = Scan(re);
  std::lock_guard lock(mu);
  known.emplace(std::string(item), members);
  return members;
}

}  // namespace rivezara::rorozeze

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

// The ASCII classes that the syntax itself fixes, whatever the matcher's Unicode version,
// by their positive forms.
const RuneRanges* AsciiClass(std::string_view name) {
  static const std::map<std::string_view, RuneRanges> kClasses = {
      {"[:alnum:]", {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}}},
      {"[:alpha:]", {{'A', 'Z'}, {'a', 'z'}}},
      {"[:ascii:]", {{0x00, 0x7F}}},
      {"[:blank:]", {{'\t', '\t'}, {' ', ' '}}},
      {"[:cntrl:]", {{0x00, 0x1F}, {0x7F, 0x7F}}},
      {"[:digit:]", {{'0', '9'}}},
      {"[:graph:]", {{0x21, 0x7E}}},
      {"[:lower:]", {{'a', 'z'}}},
      {"[:print:]", {{0x20, 0x7E}}},
      {"[:punct:]", {{0x21, 0x2F}, {0x3A, 0x40}, {0x5B, 0x60}, {0x7B, 0x7E}}},
      {"[:space:]", {{0x09, 0x0D}, {' ', ' '}}},
      {"[:upper:]", {{'A', 'Z'}}},
      {"[:word:]", {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}}},
      {"[:xdigit:]", {{'0', '9'}, {'A', 'F'}, {'a', 'f'}}},
      {"\\d", {{'0', '9'}}},
      {"\\s", {{'\t', '\n'}, {'\f', '\r'}, {' ', ' '}}},
      {"\\w", {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}}},
  };
  const auto it = kClasses.find(name);
  return it == kClasses.end() ? nullptr : &it->second;
}

// `item` as one of the ASCII classes, in either sign: found is false for another item.
struct Ascii {
  bool found = false;
  std::optional<RuneRanges> members;
};

Ascii FromAsciiClass(std::string_view item) {
  std::string name;  // the positive form: \d or [:alpha:]
  bool negated = false;
  if (item.size() == 2 && item[0] == '\\') {
    const char c = item[1];
    negated = c == 'D' || c == 'S' || c == 'W';
    name = {'\\', negated ? static_cast<char>(c - 'A' + 'a') : c};
  } else if (item.starts_with("[[:^") && item.ends_with(":]]")) {
    negated = true;
    name = "[:" + std::string(item.substr(4));
    name.pop_back();
  } else if (item.starts_with("[[:") && item.ends_with(":]]")) {
    name = item.substr(1, item.size() - 2);
  }
  const RuneRanges* ranges = AsciiClass(name);
  if (ranges == nullptr) return {};
  // A negated ASCII class holds most of Unicode.
  return {true, negated ? std::nullopt : std::optional<RuneRanges>(*ranges)};
}

}  // namespace

std::optional<RuneRanges> NamedClassMembers(std::string_view item) {
  if (const Ascii ascii = FromAsciiClass(item); ascii.found) return ascii.members;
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

#include "services/meta/text.h"

#include <algorithm>
#include <cstdint>

#include "platform/fmt/utf8.h"

namespace rivezara::services::meta {

namespace {

// Upper-case code points [lo, hi] map to c + delta; with `alternate`, only those of the
// parity of lo do (upper and lower case take turns).
struct CaseRange {
  char32_t lo, hi;
  int32_t delta;
  bool alternate;
};

constexpr CaseRange kCaseRanges[] = {
    {0x41, 0x5A, 32, false},   {0xC0, 0xD6, 32, false},     {0xD8, 0xDE, 32, false},
    {0x100, 0x12F, 1, true},   {0x130, 0x130, -199, false}, {0x132, 0x137, 1, true},
    {0x139, 0x148, 1, true},   {0x14A, 0x177, 1, true},     {0x178, 0x178, -121, false},
    {0x179, 0x17E, 1, true},   {0x386, 0x386, 38, false},   {0x388, 0x38A, 37, false},
    {0x38C, 0x38C, 64, false}, {0x38E, 0x38F, 63, false},   {0x391, 0x3A1, 32, false},
    {0x3A3, 0x3AB, 32, false}, {0x400, 0x40F, 80, false},   {0x410, 0x42F, 32, false},
    {0x460, 0x481, 1, true},   {0x48A, 0x4BF, 1, true},     {0x4C1, 0x4CE, 1, true},
    {0x4D0, 0x52F, 1, true},   {0x531, 0x556, 48, false},   {0x1E00, 0x1E95, 1, true},
    {0x1EA0, 0x1EFF, 1, true}, {0xFF21, 0xFF3A, 32, false},
};

char32_t LowerRune(char32_t c) {
  for (const CaseRange& r : kCaseRanges) {
    if (c < r.lo || c > r.hi) continue;
    if (r.alternate && (c - r.lo) % 2 != 0) return c;
    return static_cast<char32_t>(static_cast<int32_t>(c) + r.delta);
  }
  return c;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const fmt::DecodedRune r = fmt::DecodeRune(s);
    fmt::AppendRune(out, LowerRune(r.rune));
    s.remove_prefix(r.width);
  }
  return out;
}

bool validateURL(std::string_view url) {
  if (std::any_of(url.begin(), url.end(),
                  [](char c) { return static_cast<uint8_t>(c) <= 0x20 || c == 0x7F; })) {
    return false;
  }
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(url[0])) return false;
  std::string scheme;
  for (char c : url.substr(0, colon)) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  if (scheme != "udp" && scheme != "http" && scheme != "https") return false;
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return false;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos || close + 1 >= authority.size() ||
        authority[close + 1] != ':') {
      return false;
    }
    port = authority.substr(close + 2);
  } else {
    const size_t sep = authority.rfind(':');
    if (sep == std::string_view::npos) return false;
    if (authority.substr(0, sep).find_first_of("[]:") != std::string_view::npos) return false;
    port = authority.substr(sep + 1);
  }
  return !port.empty() && std::all_of(port.begin(), port.end(), IsDigit);
}

}  // namespace rivezara::services::meta

/*
 * Lower-cases UTF-8 text and checks that a string is a udp, http or https URL with an explicit
 * port. Neither depends on the C locale: letters are mapped through a fixed table, and the URL
 * check uses ASCII tests of its own. ToLower decodes one code point at a time, maps it by binary
 * search and appends the result. validateURL cuts the string from left to right into scheme,
 * authority and port and gives up at the first part that does not fit. There is no mutable shared
 * state, so calls may come in any order.
 */
#include "services/meta/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/fmt/utf8.h"

namespace rivezara::services::meta {

namespace {

// Upper-case code points [lo, hi] map to c + delta; with `alternate`, only those of the
// parity of lo do (upper and lower case take turns). The simple lower-case mappings of
// Unicode 14.0, ascending and without overlaps.
struct CaseRange {
  // Both ends are included; a range of a single code point has lo equal to hi.
  char32_t lo, hi;
  // Signed, since some lower-case forms have smaller code points: 0x130 maps to 0x130 - 199 =
  // 0x69, the letter i.
  int32_t delta;
  bool alternate;
};

// The search looks at one range per code point, so a new entry must keep the order by lo and must
// not overlap its neighbours. Three-way letters need separate entries: 0x1C4 + 2 and 0x1C5 + 1
// both give 0x1C6.
constexpr CaseRange kCaseRanges[] = {
    {0x41, 0x5A, 32, false},         {0xC0, 0xD6, 32, false},
    {0xD8, 0xDE, 32, false},         {0x100, 0x12E, 1, true},
    {0x130, 0x130, -199, false},     {0x132, 0x136, 1, true},
    {0x139, 0x147, 1, true},         {0x14A, 0x176, 1, true},
    {0x178, 0x178, -121, false},     {0x179, 0x17D, 1, true},
    {0x181, 0x181, 210, false},      {0x182, 0x184, 1, true},
    {0x186, 0x186, 206, false},      {0x187, 0x187, 1, false},
    {0x189, 0x18A, 205, false},      {0x18B, 0x18B, 1, false},
    {0x18E, 0x18E, 79, false},       {0x18F, 0x18F, 202, false},
    {0x190, 0x190, 203, false},      {0x191, 0x191, 1, false},
    {0x193, 0x193, 205, false},      {0x194, 0x194, 207, false},
    {0x196, 0x196, 211, false},      {0x197, 0x197, 209, false},
    {0x198, 0x198, 1, false},        {0x19C, 0x19C, 211, false},
    {0x19D, 0x19D, 213, false},      {0x19F, 0x19F, 214, false},
    {0x1A0, 0x1A4, 1, true},         {0x1A6, 0x1A6, 218, false},
    {0x1A7, 0x1A7, 1, false},        {0x1A9, 0x1A9, 218, false},
    {0x1AC, 0x1AC, 1, false},        {0x1AE, 0x1AE, 218, false},
    {0x1AF, 0x1AF, 1, false},        {0x1B1, 0x1B2, 217, false},
    {0x1B3, 0x1B5, 1, true},         {0x1B7, 0x1B7, 219, false},
    {0x1B8, 0x1B8, 1, false},        {0x1BC, 0x1BC, 1, false},
    {0x1C4, 0x1C4, 2, false},        {0x1C5, 0x1C5, 1, false},
    {0x1C7, 0x1C7, 2, false},        {0x1C8, 0x1C8, 1, false},
    {0x1CA, 0x1CA, 2, false},        {0x1CB, 0x1DB, 1, true},
    {0x1DE, 0x1EE, 1, true},         {0x1F1, 0x1F1, 2, false},
    {0x1F2, 0x1F4, 1, true},         {0x1F6, 0x1F6, -97, false},
    {0x1F7, 0x1F7, -56, false},      {0x1F8, 0x21E, 1, true},
    {0x220, 0x220, -130, false},     {0x222, 0x232, 1, true},
    {0x23A, 0x23A, 10795, false},    {0x23B, 0x23B, 1, false},
    {0x23D, 0x23D, -163, false},     {0x23E, 0x23E, 10792, false},
    {0x241, 0x241, 1, false},        {0x243, 0x243, -195, false},
    {0x244, 0x244, 69, false},       {0x245, 0x245, 71, false},
    {0x246, 0x24E, 1, true},         {0x370, 0x372, 1, true},
    {0x376, 0x376, 1, false},        {0x37F, 0x37F, 116, false},
    {0x386, 0x386, 38, false},       {0x388, 0x38A, 37, false},
    {0x38C, 0x38C, 64, false},       {0x38E, 0x38F, 63, false},
    {0x391, 0x3A1, 32, false},       {0x3A3, 0x3AB, 32, false},
    {0x3CF, 0x3CF, 8, false},        {0x3D8, 0x3EE, 1, true},
    {0x3F4, 0x3F4, -60, false},      {0x3F7, 0x3F7, 1, false},
    {0x3F9, 0x3F9, -7, false},       {0x3FA, 0x3FA, 1, false},
    {0x3FD, 0x3FF, -130, false},     {0x400, 0x40F, 80, false},
    {0x410, 0x42F, 32, false},       {0x460, 0x480, 1, true},
    {0x48A, 0x4BE, 1, true},         {0x4C0, 0x4C0, 15, false},
    {0x4C1, 0x4CD, 1, true},         {0x4D0, 0x52E, 1, true},
    {0x531, 0x556, 48, false},       {0x10A0, 0x10C5, 7264, false},
    {0x10C7, 0x10C7, 7264, false},   {0x10CD, 0x10CD, 7264, false},
    {0x13A0, 0x13EF, 38864, false},  {0x13F0, 0x13F5, 8, false},
    {0x1C90, 0x1CBA, -3008, false},  {0x1CBD, 0x1CBF, -3008, false},
    {0x1E00, 0x1E94, 1, true},       {0x1E9E, 0x1E9E, -7615, false},
    {0x1EA0, 0x1EFE, 1, true},       {0x1F08, 0x1F0F, -8, false},
    {0x1F18, 0x1F1D, -8, false},     {0x1F28, 0x1F2F, -8, false},
    {0x1F38, 0x1F3F, -8, false},     {0x1F48, 0x1F4D, -8, false},
    {0x1F59, 0x1F5F, -8, true},      {0x1F68, 0x1F6F, -8, false},
    {0x1F88, 0x1F8F, -8, false},     {0x1F98, 0x1F9F, -8, false},
    {0x1FA8, 0x1FAF, -8, false},     {0x1FB8, 0x1FB9, -8, false},
    {0x1FBA, 0x1FBB, -74, false},    {0x1FBC, 0x1FBC, -9, false},
    {0x1FC8, 0x1FCB, -86, false},    {0x1FCC, 0x1FCC, -9, false},
    {0x1FD8, 0x1FD9, -8, false},     {0x1FDA, 0x1FDB, -100, false},
    {0x1FE8, 0x1FE9, -8, false},     {0x1FEA, 0x1FEB, -112, false},
    {0x1FEC, 0x1FEC, -7, false},     {0x1FF8, 0x1FF9, -128, false},
    {0x1FFA, 0x1FFB, -126, false},   {0x1FFC, 0x1FFC, -9, false},
    {0x2126, 0x2126, -7517, false},  {0x212A, 0x212A, -8383, false},
    {0x212B, 0x212B, -8262, false},  {0x2132, 0x2132, 28, false},
    {0x2160, 0x216F, 16, false},     {0x2183, 0x2183, 1, false},
    {0x24B6, 0x24CF, 26, false},     {0x2C00, 0x2C2F, 48, false},
    {0x2C60, 0x2C60, 1, false},      {0x2C62, 0x2C62, -10743, false},
    {0x2C63, 0x2C63, -3814, false},  {0x2C64, 0x2C64, -10727, false},
    {0x2C67, 0x2C6B, 1, true},       {0x2C6D, 0x2C6D, -10780, false},
    {0x2C6E, 0x2C6E, -10749, false}, {0x2C6F, 0x2C6F, -10783, false},
    {0x2C70, 0x2C70, -10782, false}, {0x2C72, 0x2C72, 1, false},
    {0x2C75, 0x2C75, 1, false},      {0x2C7E, 0x2C7F, -10815, false},
    {0x2C80, 0x2CE2, 1, true},       {0x2CEB, 0x2CED, 1, true},
    {0x2CF2, 0x2CF2, 1, false},      {0xA640, 0xA66C, 1, true},
    {0xA680, 0xA69A, 1, true},       {0xA722, 0xA72E, 1, true},
    {0xA732, 0xA76E, 1, true},       {0xA779, 0xA77B, 1, true},
    {0xA77D, 0xA77D, -35332, false}, {0xA77E, 0xA786, 1, true},
    {0xA78B, 0xA78B, 1, false},      {0xA78D, 0xA78D, -42280, false},
    {0xA790, 0xA792, 1, true},       {0xA796, 0xA7A8, 1, true},
    {0xA7AA, 0xA7AA, -42308, false}, {0xA7AB, 0xA7AB, -42319, false},
    {0xA7AC, 0xA7AC, -42315, false}, {0xA7AD, 0xA7AD, -42305, false},
    {0xA7AE, 0xA7AE, -42308, false}, {0xA7B0, 0xA7B0, -42258, false},
    {0xA7B1, 0xA7B1, -42282, false}, {0xA7B2, 0xA7B2, -42261, false},
    {0xA7B3, 0xA7B3, 928, false},    {0xA7B4, 0xA7C2, 1, true},
    {0xA7C4, 0xA7C4, -48, false},    {0xA7C5, 0xA7C5, -42307, false},
    {0xA7C6, 0xA7C6, -35384, false}, {0xA7C7, 0xA7C9, 1, true},
    {0xA7D0, 0xA7D0, 1, false},      {0xA7D6, 0xA7D8, 1, true},
    {0xA7F5, 0xA7F5, 1, false},      {0xFF21, 0xFF3A, 32, false},
    {0x10400, 0x10427, 40, false},   {0x104B0, 0x104D3, 40, false},
    {0x10570, 0x1057A, 39, false},   {0x1057C, 0x1058A, 39, false},
    {0x1058C, 0x10592, 39, false},   {0x10594, 0x10595, 39, false},
    {0x10C80, 0x10CB2, 64, false},   {0x118A0, 0x118BF, 32, false},
    {0x16E40, 0x16E5F, 32, false},   {0x1E900, 0x1E921, 34, false},
};

// Returns c unchanged when it has no lower-case form in the table, which covers lower-case
// letters, digits and signs.
char32_t LowerRune(char32_t c) {
  // Finds the first range that starts after c. Only the range just before it can hold c, as the
  // ranges are sorted and disjoint.
  const auto* r = std::upper_bound(std::begin(kCaseRanges), std::end(kCaseRanges), c,
                                   [](char32_t v, const CaseRange& x) { return v < x.lo; });
  // c is below 0x41, so there is no range before it to step back to.
  if (r == std::begin(kCaseRanges)) return c;
  --r;
  // c may fall into the gap after the range: 0xD7 lands on 0xC0 to 0xD6 and stays as it is. In an
  // alternating range an odd offset means that c is already lower case: 0x101 stays, while 0x102
  // becomes 0x103.
  if (c > r->hi || (r->alternate && (c - r->lo) % 2 != 0)) return c;
  // The sum is done in signed arithmetic because delta may be negative; every Unicode code point
  // fits in int32_t.
  return static_cast<char32_t>(static_cast<int32_t>(c) + r->delta);
}

// Unlike the functions of <cctype>, these accept negative char values and treat bytes outside
// ASCII as neither digit nor letter.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Each code point is mapped without regard to its neighbours, so a capital sigma becomes 0x3C3
// even at the end of a word.
std::string ToLower(std::string_view s) {
  std::string out;
  // Only a first estimate, as the length in bytes can change either way: 0x212A takes three bytes
  // and becomes the single byte k, while 0x23A takes two and becomes 0x2C65, which takes three.
  out.reserve(s.size());
  while (!s.empty()) {
    const fmt::DecodedRune r = fmt::DecodeRune(s);
    fmt::AppendRune(out, LowerRune(r.rune));
    // The loop ends only because each decoding step takes at least one byte of a non-empty string.
    s.remove_prefix(r.width);
  }
  return out;
}

bool validateURL(std::string_view url) {
  // Spaces, control characters and DEL are refused anywhere in the string. The cast matters where
  // char is signed: bytes from 0x80 up would be negative, compare as less than 0x20 and be refused
  // too.
  if (std::any_of(url.begin(), url.end(),
                  [](char c) { return static_cast<uint8_t>(c) <= 0x20 || c == 0x7F; })) {
    return false;
  }
  const size_t colon = url.find(':');
  // The order of the tests keeps url[0] in range: an empty string has no colon and returns before
  // it is read.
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
  // The authority ends at the first slash, question mark or hash, or at the end of the string when
  // there is none. What follows plays no part in the result beyond the character test at the top.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // User information may hold colons, which would confuse the search for the port. It is cut at
  // the last @, so u:p@h:80 leaves h:80.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {
    // An IPv6 address has colons of its own, so the port is looked for only after the closing
    // bracket. In [::1]:8086 the bracket is at 4, the colon at 5, and the port starts at 6. The
    // size test must come before the index, for an authority that ends with the bracket.
    const size_t close = authority.find(']');
    if (close == std::string_view::npos || close + 1 >= authority.size() ||
        authority[close + 1] != ':') {
      return false;
    }
    port = authority.substr(close + 2);
  } else {
    const size_t sep = authority.rfind(':');
    if (sep == std::string_view::npos) return false;
    // With the last colon taken as the separator, another one before it means an IPv6 address
    // without brackets: ::1:80 is refused.
    if (authority.substr(0, sep).find_first_of("[]:") != std::string_view::npos) return false;
    port = authority.substr(sep + 1);
  }
  // std::all_of is true for an empty range, so a bare colon as in h: has to be refused by the
  // first test.
  return !port.empty() && std::all_of(port.begin(), port.end(), IsDigit);
}

}  // namespace rivezara::services::meta

#include "rorozeze/token.h"

#include <array>
#include <cstring>

namespace rivezara::rorozeze {
namespace {

constexpr int kTokenCount = static_cast<int>(Token::kkeywordEnd);

constexpr std::array<std::string_view, kTokenCount> kTexts = {
    "ILLEGAL", "EOF", "WS", "", "", "IDENT", "", "NUMBER", "", "DURATIONVAL", "STRING", "BADSTRING",
    "BADESCAPE", "TRUE", "FALSE", "REGEX", "", "", "",
    // Operators.
    "+", "-", "*", "/", "%", "&", "|", "^", "AND", "OR", "=", "!=", "=~", "!~", "<", "<=", ">",
    ">=", "",
    // Punctuation.
    "(", ")", ",", ":", "::", ";", ".", "",
    // Keywords.
    "ALL", "ALTER", "ANALYZE", "ANY", "AS", "ASC", "BEGIN", "BY", "CARDINALITY", "CREATE",
    "CONTINUOUS", "DATABASE", "DATABASES", "DEFAULT", "DELETE", "DESC", "DESTINATIONS",
    "DIAGNOSTICS", "DISTINCT", "DROP", "DURATION", "END", "EVERY", "EXACT", "EXPLAIN", "FIELD",
    "FOR", "FROM", "GRANT", "GRANTS", "GROUP", "GROUPS", "IN", "INF", "INSERT", "INTO", "KEY",
    "KEYS", "KILL", "LIMIT", "MEASUREMENT", "MEASUREMENTS", "NAME", "OFFSET", "ON", "ORDER",
    "PASSWORD", "POLICY", "POLICIES", "PRIVILEGES", "QUERIES", "QUERY", "READ", "REPLICATION",
    "RESAMPLE", "RETENTION", "REVOKE", "SELECT", "SERIES", "SET", "SHOW", "SHARD", "SHARDS",
    "SLIMIT", "SOFFSET", "STATS", "SUBSCRIPTION", "SUBSCRIPTIONS", "TAG", "TO", "USER", "USERS",
    "VALUES", "WHERE", "WITH", "WRITE"};

// The longest keyword ("subscriptions"); longer identifiers skip the lookup.
constexpr size_t kMaxKeyword = 13;

// Keywords bucketed by length, so a lookup compares only words of the identifier's length.
// Built once at start from the text table (plus "and", "or", "true", "false").
struct KeywordTable {
  struct Entry {
    char text[kMaxKeyword];
    Token token;
  };
  std::array<std::array<Entry, 24>, kMaxKeyword + 1> buckets{};
  std::array<uint8_t, kMaxKeyword + 1> counts{};

  void Add(std::string_view upper, Token t) {
    Entry& e = buckets[upper.size()][counts[upper.size()]++];
    for (size_t i = 0; i < upper.size(); ++i) e.text[i] = static_cast<char>(upper[i] | 0x20);
    e.token = t;
  }

  KeywordTable() {
    for (int t = static_cast<int>(Token::kALL); t < kTokenCount; ++t) {
      Add(kTexts[t], static_cast<Token>(t));
    }
    Add("AND", Token::kAND);
    Add("OR", Token::kOR);
    Add("TRUE", Token::kTRUE);
    Add("FALSE", Token::kFALSE);
  }
};

const KeywordTable& Keywords() {
  static const KeywordTable table;
  return table;
}

}  // namespace

std::string_view String(Token t) {
  const int i = static_cast<int>(t);
  if (i < 0 || i >= kTokenCount) return {};
  return kTexts[i];
}

int Precedence(Token t) {
  switch (t) {
    case Token::kOR:
      return 1;
    case Token::kAND:
      return 2;
    case Token::kEQ:
    case Token::kNEQ:
    case Token::kEQREGEX:
    case Token::kNEQREGEX:
    case Token::kLT:
    case Token::kLTE:
    case Token::kGT:
    case Token::kGTE:
      return 3;
    case Token::kADD:
    case Token::kSUB:
    case Token::kBITWISE_OR:
    case Token::kBITWISE_XOR:
      return 4;
    case Token::kMUL:
    case Token::kDIV:
    case Token::kMOD:
    case Token::kBITWISE_AND:
      return 5;
    default:
      return 0;
  }
}

Token Lookup(std::string_view ident) {
  const size_t n = ident.size();
  if (n < 2 || n > kMaxKeyword) return Token::kIDENT;
  // Lower-casing with | 0x20 maps a few non-letters onto letters ('@' onto '`' ...), but no
  // keyword holds those, and any non-ASCII byte cannot match a keyword byte.
  char lower[kMaxKeyword];
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(ident[i]);
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return Token::kIDENT;
    lower[i] = static_cast<char>(c | 0x20);
  }
  const KeywordTable& table = Keywords();
  for (size_t k = 0; k < table.counts[n]; ++k) {
    const KeywordTable::Entry& e = table.buckets[n][k];
    if (e.text[0] == lower[0] && std::memcmp(e.text, lower, n) == 0) return e.token;
  }
  return Token::kIDENT;
}

}  // namespace rivezara::rorozeze

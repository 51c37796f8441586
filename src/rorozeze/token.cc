#include "rorozeze/token.h"

#include <array>
#include <bit>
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

// A lower-case word of up to 16 letters as two words of bytes, zero-padded, so that
// comparing words is two integer comparisons.
struct Packed {
  uint64_t lo = 0;
  uint64_t hi = 0;
  friend bool operator==(const Packed&, const Packed&) = default;
};

// Little-endian packing of up to 16 bytes, as a memcpy of them would give.
constexpr Packed Pack(const char (&bytes)[16]) {
  Packed p;
  for (int i = 7; i >= 0; --i) {
    p.lo = p.lo << 8 | static_cast<unsigned char>(bytes[i]);
    p.hi = p.hi << 8 | static_cast<unsigned char>(bytes[i + 8]);
  }
  return p;
}

// Keywords bucketed by length and first letter; no bucket holds more than four. Built at
// compile time from the text table (plus "and", "or", "true", "false").
struct KeywordTable {
  static constexpr size_t kPerBucket = 4;
  struct Entry {
    Packed word;
    Token token = Token::kIDENT;
  };
  std::array<std::array<Entry, kPerBucket>, (kMaxKeyword + 1) * 26> buckets{};
  std::array<uint8_t, (kMaxKeyword + 1) * 26> counts{};

  static constexpr size_t Bucket(size_t len, char first) { return len * 26 + (first - 'a'); }

  constexpr void Add(std::string_view upper, Token t) {
    char lower[16] = {};
    for (size_t i = 0; i < upper.size(); ++i) lower[i] = static_cast<char>(upper[i] | 0x20);
    const size_t b = Bucket(upper.size(), lower[0]);
    Entry& e = buckets[b][counts[b]++];
    e.word = Pack(lower);
    e.token = t;
  }

  constexpr KeywordTable() {
    for (int t = static_cast<int>(Token::kALL); t < kTokenCount; ++t) {
      Add(kTexts[t], static_cast<Token>(t));
    }
    Add("AND", Token::kAND);
    Add("OR", Token::kOR);
    Add("TRUE", Token::kTRUE);
    Add("FALSE", Token::kFALSE);
  }
};

constexpr KeywordTable kKeywords;

static_assert(std::endian::native == std::endian::little, "Pack and LoadLower agree");

// Bytes [p, p + n) as Pack packs them, for sizeof(U) <= n <= 2 * sizeof(U): two loads of U
// that overlap in the middle.
template <typename U>
uint64_t LoadOverlapping(const char* p, size_t n) {
  U head;
  U tail;
  std::memcpy(&head, p, sizeof(U));
  std::memcpy(&tail, p + n - sizeof(U), sizeof(U));
  return uint64_t{head} | uint64_t{tail} << (8 * (n - sizeof(U)));
}

// Bytes [p, p + n) with bit 5 set, packed as Pack does, for 1 <= n <= 8. The loads go
// straight into registers: a word built in memory byte by byte and read back whole would
// stall on every lookup.
uint64_t LoadLower(const char* p, size_t n) {
  uint64_t v;
  if (n >= 4) {
    v = LoadOverlapping<uint32_t>(p, n);
  } else if (n >= 2) {
    v = LoadOverlapping<uint16_t>(p, n);
  } else {
    v = static_cast<unsigned char>(p[0]);
  }
  return v | (0x2020202020202020 >> (8 * (8 - n)));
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
  // Setting bit 5 of every byte lower-cases letters and turns no other byte into a
  // lower-case letter, so the packed word matches a keyword exactly when the text is one.
  const auto first = static_cast<unsigned char>(ident[0] | 0x20);
  if (first < 'a' || first > 'z') return Token::kIDENT;
  const size_t b = KeywordTable::Bucket(n, static_cast<char>(first));
  const size_t count = kKeywords.counts[b];
  if (count == 0) return Token::kIDENT;  // most names: no keyword of that length and letter
  const char* p = ident.data();
  Packed word;
  if (n > 8) {
    word.lo = LoadLower(p, 8);
    word.hi = LoadLower(p + 8, n - 8);
  } else {
    word.lo = LoadLower(p, n);
  }
  for (size_t k = 0; k < count; ++k) {
    if (kKeywords.buckets[b][k].word == word) return kKeywords.buckets[b][k].token;
  }
  return Token::kIDENT;
}

}  // namespace rivezara::rorozeze

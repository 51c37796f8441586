/*
 * Maps JSON onto C++ values and back. Document owns the parsed tree and one State; a Decoder is a
 * handle into both, so handles derived from Root share the first recorded error and must not
 * outlive the Document. The Decode functions test kind() before they use a typed accessor, and
 * leave the target alone on failure. Encoder appends to one string, where Item puts commas and
 * indentation before keys and values. Both sides record a failure instead of returning it, so
 * callers must look at error().
 */
#include "platform/json/json.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <iterator>

#include "platform/fmt/fmt.h"
#include "platform/fmt/utf8.h"
#include "platform/json/base64.h"
#include "platform/json/tree.h"

namespace rivezara::json {

using internal::Node;

struct Decoder::State {
  Error err;
};

namespace {

const Node& N(const void* p) { return *static_cast<const Node*>(p); }

// ASCII only and independent of the locale; bytes of other letters must match exactly.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "bool";
    case Kind::kNumber:
      return "number";
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "array";
    case Kind::kObject:
      return "object";
    case Kind::kAbsent:
      break;
  }
  return "nothing";
}

// A JSON number literal: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, the fraction and
// exponent only when `integer` is false.
bool IsNumberLiteral(std::string_view s, bool integer) {
  size_t i = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  // A leading 0 ends the integer part, so "01" stops at index 1 and fails the length test at the
  // end.
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (!integer && i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (!integer && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

}  // namespace

// --- Decoder ---

Kind Decoder::kind() const {
  // A member that was not found is a handle with a null node. The typed accessors dereference the
  // node unchecked, so kind() has to be tested before them.
  if (node_ == nullptr) return Kind::kAbsent;
  switch (N(node_).type()) {
    case Node::value_t::null:
      return Kind::kNull;
    case Node::value_t::boolean:
      return Kind::kBool;
    case Node::value_t::number_integer:
    case Node::value_t::number_unsigned:
    case Node::value_t::number_float:
      return Kind::kNumber;
    case Node::value_t::string:
      return Kind::kString;
    case Node::value_t::array:
      return Kind::kArray;
    case Node::value_t::object:
      return Kind::kObject;
    default:
      return Kind::kAbsent;
  }
}

void Decoder::Fail(Error e) {
  if (!state_->err) state_->err = std::move(e);
}

static std::string Where(std::string_view key) {
  // Plain fmt is rivezara::fmt in this namespace and ::fmt is the formatting library. An empty
  // key, as Root passes it, reads as "value".
  return key.empty() ? std::string("value") : "field " + fmt::Quote(key);
}

void Decoder::FailType(std::string_view type) {
  std::string what(KindName(kind()));
  // Showing the number lets a range failure be told from a wrong type, as in "number 300" for a
  // narrow integer field.
  if (kind() == Kind::kNumber) what += " " + N(node_).dump();
  Fail(Error::New(
      ::fmt::format("json: cannot unmarshal {} into {} of type {}", what, Where(key_), type)));
}

size_t Decoder::Size() const {
  const Kind k = kind();
  // The kind test keeps an absent node from being dereferenced, and scalars from being counted as
  // containers of one.
  return k == Kind::kArray || k == Kind::kObject ? N(node_).size() : 0;
}

Decoder Decoder::Element(size_t i) const {
  // Not bounds-checked: i must be below Size(). The element keeps the array's key, so its errors
  // name the field that holds the array.
  return Decoder(&N(node_).get_ref<const Node::array_t&>()[i], state_, key_);
}

std::string_view Decoder::MemberKey(size_t i) const {
  return N(node_).get_ref<const Node::object_t&>().begin()[i].first;
}

Decoder Decoder::MemberValue(size_t i) const {
  return Decoder(&N(node_).get_ref<const Node::object_t&>().begin()[i].second, state_, key_);
}

// An exact match wins wherever it stands, otherwise the first match that ignores ASCII case. In
// {"ID":1,"id":2}, "id" finds 2 and "Id" finds 1. Without a match, or on a node that is no object,
// the result is absent and no failure is recorded.
Decoder Decoder::Member(std::string_view key) const {
  if (kind() != Kind::kObject) return Decoder(nullptr, state_, key);
  const Node* folded = nullptr;
  for (const auto& [k, v] : N(node_).get_ref<const Node::object_t&>()) {
    if (k == key) return Decoder(&v, state_, key);
    if (folded == nullptr && EqualFold(k, key)) folded = &v;
  }
  return Decoder(folded, state_, key);
}

const Error& Decoder::error() const { return state_->err; }

bool Decoder::Bool() const { return N(node_).get<bool>(); }

// The view points into the tree and is valid only as long as the tree is unchanged.
std::string_view Decoder::Text() const { return N(node_).get_ref<const std::string&>(); }

bool Decoder::IsInteger() const { return N(node_).is_number_integer(); }

bool Decoder::IsNegative() const {
  // Unsigned nodes are ruled out first, because a value above the int64_t range could look
  // negative when read as int64_t.
  return N(node_).is_number_integer() && !N(node_).is_number_unsigned() &&
         N(node_).get<int64_t>() < 0;
}

int64_t Decoder::Int() const { return N(node_).get<int64_t>(); }

uint64_t Decoder::Uint() const { return N(node_).get<uint64_t>(); }

double Decoder::Float() const { return N(node_).get<double>(); }

// --- decoding of each field type ---

namespace {

// The decimal text of a kString field, or nothing after recording the failure.
std::optional<std::string_view> NumberInString(Decoder& d, bool integer) {
  // The grammar is checked before any conversion because from_chars alone would take "inf" for a
  // double, or the 12 of "12abc". The view returned points into the tree.
  if (d.kind() == Kind::kString && IsNumberLiteral(d.Text(), integer)) return d.Text();
  const std::string got =
      d.kind() == Kind::kString ? fmt::Quote(d.Text()) : std::string(KindName(d.kind()));
  d.Fail(Error::New(::fmt::format("json: {} needs a {} written as a JSON string, got {}",
                                  Where(d.key()), integer ? "whole number" : "number", got)));
  return std::nullopt;
}

}  // namespace

void Decode(Decoder& d, std::string& v, unsigned) {
  // null counts as success and keeps the old value; of the overloads here, only the one for Bytes
  // clears its target instead.
  if (d.kind() == Kind::kNull) return;
  if (d.kind() != Kind::kString) return d.FailType("string");
  v = d.Text();
}

void Decode(Decoder& d, bool& v, unsigned) {
  if (d.kind() == Kind::kNull) return;
  if (d.kind() != Kind::kBool) return d.FailType("bool");
  v = d.Bool();
}

void Decode(Decoder& d, double& v, unsigned options) {
  if (d.kind() == Kind::kNull) return;
  if ((options & kString) != 0) {
    auto text = NumberInString(d, false);
    if (!text) return;
    double x = 0;
    const auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), x);
    // The text is a valid literal by now, so what fails here is its range, as with "1e999".
    if (ec != std::errc()) return d.FailType("float64");
    v = x;
    return;
  }
  if (d.kind() != Kind::kNumber) return d.FailType("float64");
  v = d.Float();
}

void Decode(Decoder& d, time::Time& v, unsigned) {
  if (d.kind() == Kind::kNull) return;
  if (d.kind() != Kind::kString) return d.FailType("time");
  auto t = time::ParseRFC3339(d.Text());
  if (!t.ok())
    return d.Fail(Error::Wrap("json: " + Where(d.key()) + ": " + t.error().Text(), t.error()));
  v = *t;
}

void Decode(Decoder& d, Bytes& v, unsigned) {
  // Encode writes empty Bytes as null, so null has to read back as empty.
  if (d.kind() == Kind::kNull) return v.clear();
  if (d.kind() != Kind::kString) return d.FailType("bytes");
  auto bytes = Base64Decode(d.Text());
  if (!bytes.ok())
    return d.Fail(Error::New("json: " + Where(d.key()) + ": " + bytes.error().Text()));
  v.assign(bytes->begin(), bytes->end());
}

// Shared by the signed field types: lo and hi bound the target and type names it in errors. hi
// must not be negative, since it is compared as uint64_t below.
void DecodeSigned(Decoder& d, int64_t& v, int64_t lo, int64_t hi, std::string_view type,
                  unsigned options) {
  if (d.kind() == Kind::kNull) return;
  if ((options & kString) != 0) {
    auto text = NumberInString(d, true);
    if (!text) return;
    int64_t x = 0;
    const auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), x);
    if (ec != std::errc() || x < lo || x > hi) {
      return d.Fail(Error::New(::fmt::format("json: cannot unmarshal number {} into {} of type {}",
                                             *text, Where(d.key()), type)));
    }
    v = x;
    return;
  }
  if (d.kind() != Kind::kNumber || !d.IsInteger()) return d.FailType(type);
  // Each sign is compared in the type that can hold it: 9223372036854775808 read through Int()
  // could turn negative and slip under hi, while Uint() > hi refuses it.
  if (d.IsNegative()) {
    if (d.Int() < lo) return d.FailType(type);
    v = d.Int();
  } else {
    if (d.Uint() > static_cast<uint64_t>(hi)) return d.FailType(type);
    v = static_cast<int64_t>(d.Uint());
  }
}

void DecodeUnsigned(Decoder& d, uint64_t& v, uint64_t hi, std::string_view type, unsigned options) {
  if (d.kind() == Kind::kNull) return;
  if ((options & kString) != 0) {
    auto text = NumberInString(d, true);
    if (!text) return;
    uint64_t x = 0;
    const auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), x);
    // from_chars accepts no minus sign for an unsigned type, so "-5" passes the literal test and
    // is refused here.
    if (ec != std::errc() || ptr != text->data() + text->size() || x > hi) {
      return d.Fail(Error::New(::fmt::format("json: cannot unmarshal number {} into {} of type {}",
                                             *text, Where(d.key()), type)));
    }
    v = x;
    return;
  }
  // IsNegative() has to come before Uint(), which would turn -1 into 18446744073709551615 and let
  // it pass a 64-bit hi.
  if (d.kind() != Kind::kNumber || !d.IsInteger() || d.IsNegative() || d.Uint() > hi) {
    return d.FailType(type);
  }
  v = d.Uint();
}

// --- Encoder ---

void Encoder::Fail(Error e) {
  if (!err_) err_ = std::move(e);
}

// Runs before each key, value and opening bracket. empty_ has one entry per open container, true
// until its first item, and its size is the depth. With an indent of two spaces, the array 1, 2
// gets a line feed and indent before 1, and a comma, line feed and indent before 2. At the top
// level nothing is added.
void Encoder::Item() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (empty_.empty()) return;
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  if (!indent_.empty()) {
    out_ += '\n';
    for (size_t i = 0; i < empty_.size(); ++i) out_ += indent_;
  }
}

void Encoder::Open(char bracket) {
  Item();
  out_ += bracket;
  empty_.push_back(true);
}

void Encoder::Close(char bracket) {
  // Needs a matching Open. The entry is popped before indenting, so the bracket lines up with the
  // line that opened it; an empty container stays together as "[]" or "{}".
  const bool was_empty = empty_.back();
  empty_.pop_back();
  if (!was_empty && !indent_.empty()) {
    out_ += '\n';
    for (size_t i = 0; i < empty_.size(); ++i) out_ += indent_;
  }
  out_ += bracket;
}

void Encoder::Scalar(std::string_view text) {
  Item();
  out_ += text;
}

namespace {

// Quotes and backslashes escaped, line feed, carriage return and tab by letter, other
// controls as \u00XX, and bytes that are not UTF-8 replaced by U+FFFD.
void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  while (!s.empty()) {
    const fmt::DecodedRune r = fmt::DecodeRune(s);
    const std::string_view bytes = s.substr(0, r.width);
    s.remove_prefix(r.width);
    switch (r.rune) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    // A kRuneError of width 1 means a byte that is not UTF-8. A genuine U+FFFD takes three bytes
    // in the text and is copied like other characters.
    if (r.rune < 0x20) {
      out += ::fmt::format("\\u{:04x}", static_cast<unsigned>(r.rune));
    } else if (r.rune == fmt::kRuneError && r.width == 1) {
      out += "\\ufffd";
    } else {
      out += bytes;
    }
  }
  out += '"';
}

}  // namespace

void Encoder::Key(std::string_view key) {
  Item();
  AppendQuoted(out_, key);
  out_ += indent_.empty() ? ":" : ": ";
  // The next Item() only clears this flag, so the value follows its colon without a comma or a
  // line feed.
  after_key_ = true;
}

void Encoder::String(std::string_view s) {
  Item();
  AppendQuoted(out_, s);
}

// Shortest form that reads back, in exponent form below 1e-6 and from 1e21 on, with the
// exponent's leading zero dropped ("1e-7").
void Encoder::Float(double v) {
  if (std::isnan(v) || std::isinf(v)) {
    Fail(Error::New("json: unsupported value: " + fmt::FormatFloat(v)));
    // The null takes the value's place, so the separators around it stay right.
    return Null();
  }
  const double abs = std::fabs(v);
  // Zero is below 1e-6 too, but must come out as "0" and not in exponent form.
  const bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  char buf[64];
  const auto res =
      std::to_chars(std::begin(buf), std::end(buf), v,
                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, res.ptr);
  if (exponent) {
    const size_t e = text.find('e');
    // to_chars writes at least two exponent digits. In "1e-07" e is 1, and erasing index 3 leaves
    // "1e-7"; "1e-10" and "1e+21" stay as they are.
    if (text.compare(e, 3, "e-0") == 0 || text.compare(e, 3, "e+0") == 0) text.erase(e + 2, 1);
  }
  Scalar(text);
}

// --- encoding of each field type ---

void Encode(Encoder& e, const std::string& v, unsigned) { e.String(v); }

void Encode(Encoder& e, bool v, unsigned) { e.Bool(v); }

void Encode(Encoder& e, double v, unsigned options) {
  if ((options & kString) == 0) return e.Float(v);
  // A separate Encoder yields the bare number text, which is then quoted as a string. It records
  // errors of its own, so a NaN has to be passed on to e.
  Encoder inner;
  inner.Float(v);
  if (inner.error()) return e.Fail(inner.error());
  e.String(inner.Take());
}

void Encode(Encoder& e, const time::Time& v, unsigned) {
  const int64_t year = v.ToCivil().year;
  // RFC 3339 has exactly four digits for the year.
  if (year < 0 || year > 9999) {
    return e.Fail(Error::New("json: time " + v.String() + ": year outside of range [0,9999]"));
  }
  e.String(v.FormatRFC3339Nano());
}

void Encode(Encoder& e, const Bytes& v, unsigned) {
  if (v.empty()) return e.Null();
  e.String(Base64Encode(std::string_view(reinterpret_cast<const char*>(v.data()), v.size())));
}

void EncodeSigned(Encoder& e, int64_t v, unsigned options) {
  // As a string the number keeps all its digits even for readers that hold JSON numbers as double,
  // which is exact only up to 2^53.
  if ((options & kString) != 0) return e.String(std::to_string(v));
  e.Int(v);
}

void EncodeUnsigned(Encoder& e, uint64_t v, unsigned options) {
  if ((options & kString) != 0) return e.String(std::to_string(v));
  e.Uint(v);
}

// --- Document ---

namespace internal {

// Lives on the heap behind impl_, which gives the node and state pointers inside decoders a fixed
// address.
struct Document::Impl {
  Node root;
  Decoder::State state;
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr can delete Impl only where it is a complete type.
Document::~Document() = default;

Error Document::Parse(std::string_view body, bool whole) {
  // A syntax error is returned directly and does not enter the State that decoders share.
  return ReadTree(body, whole, impl_->root);
}

Decoder Document::Root() { return Decoder(&impl_->root, &impl_->state, ""); }

}  // namespace internal

}  // namespace rivezara::json

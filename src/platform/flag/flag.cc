/*
 * Turns command-line text into typed variables and reports problems with it. Defining a built-in
 * option stores its default through the caller's pointer, wraps that pointer in a Value and
 * records it in formal_. Parsing looks up each name there, hands the text to Value::Set and notes
 * the option in actual_. The number and bool parsers share two causes, a parse error and a range
 * error, which end up inside the messages that Fail prints and returns. Definitions must come
 * before Parse, since an unknown name stops it.
 */
#include "platform/flag/flag.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "platform/fmt/fmt.h"
#include "platform/io/fd.h"
#include "platform/time/duration.h"

namespace rivezara::flag {

const Error ErrHelp = Error::New("flag: help requested");

namespace {

// Causes in "invalid value ... : <cause>".
const Error kErrParse = Error::New("parse error");
const Error kErrRange = Error::New("value out of range");

// Setting bit 0x20 turns X (0x58) into x (0x78) but also alters other characters, so the result is
// compared only with letters.
char Lower(char c) { return static_cast<char>(c | 0x20); }

// Whether underscores in a number stand only between digits (or right after a base
// prefix), as the integer and float syntax of the command line allows.
bool UnderscoresOK(std::string_view s) {
  // An underscore needs state 0 before it and a digit after it: 0x_1 passes because the prefix
  // counts as a digit, while 1__0 fails on its second underscore.
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! other
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  size_t i = 0;
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
    } else if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
    } else {
      if (saw == '_') return false;
      saw = '!';
    }
  }
  return saw != '_';
}

// An unsigned number with an optional base prefix: 0b, 0o, 0x, or a leading 0 for octal;
// underscores may separate digits. Fails with kErrParse or kErrRange.
errors::Result<uint64_t> ParseUnsigned(std::string_view s, uint64_t max) {
  const std::string_view whole = s;
  if (s.empty()) return kErrParse;
  unsigned base = 10;
  if (s[0] == '0') {
    // A prefix needs at least one character after it. A bare 0x falls to the octal branch, where x
    // is digit 33 and is refused; a bare 0 leaves nothing to loop over and gives 0.
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      base = 8, s.remove_prefix(1);
    }
  }
  uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = static_cast<unsigned>(Lower(c) - 'a' + 10);
    } else {
      return kErrParse;
    }
    if (d >= base) return kErrParse;
    // Tests n * base + d against max without computing it, as the product could wrap. With max
    // 2147483647 and the text 2147483648, n is 214748364 at the last digit and (max - 8) / 10 is
    // 214748363, so the number is out of range.
    if (n > (max - d) / base) return kErrRange;
    n = n * base + d;
  }
  if (underscores && !UnderscoresOK(whole)) return kErrParse;
  return n;
}

// Strips the sign and parses the magnitude against a bound that depends on it: with 32 bits, a
// negative number may reach 2147483648 and any other 2147483647.
errors::Result<int64_t> ParseSigned(std::string_view s, int bits) {
  if (s.empty()) return kErrParse;
  const bool neg = s[0] == '-';
  if (s[0] == '-' || s[0] == '+') s.remove_prefix(1);
  const uint64_t limit = uint64_t{1} << (bits - 1);  // magnitude of the most negative value
  auto u = ParseUnsigned(s, neg ? limit : limit - 1);
  if (!u.ok()) return u.error();
  // The negation is done on the unsigned value, where wrapping is defined, so a magnitude of 2^63
  // becomes the lowest int64_t without signed overflow.
  return neg ? static_cast<int64_t>(-*u) : static_cast<int64_t>(*u);
}

// Decimal or hexadecimal (0x, with a p exponent) floating-point text, "inf", "infinity"
// and "nan" in any case, an optional sign, underscores between digits.
errors::Result<double> ParseFloat(std::string_view s) {
  if (!s.empty() && s.find('_') != std::string_view::npos && !UnderscoresOK(s)) return kErrParse;
  std::string text;
  for (char c : s) {
    if (c != '_') text += c;
  }
  std::string_view t = text;
  bool neg = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  // from_chars takes a minus sign of its own but no plus, so the sign is handled here and a second
  // one, as in --1, is refused.
  if (t.empty() || t[0] == '-' || t[0] == '+') return kErrParse;
  auto format = std::chars_format::general;
  if (t.size() >= 2 && t[0] == '0' && Lower(t[1]) == 'x') {
    // from_chars expects hex digits without the 0x. The p exponent is required, so 0x10 is a parse
    // error while 0x1p-2 is 1 * 2^-2 = 0.25.
    t.remove_prefix(2);
    if (t.find_first_of("pP") == std::string_view::npos) return kErrParse;
    format = std::chars_format::hex;
  }
  double v = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, format);
  if (ec == std::errc::result_out_of_range) return kErrRange;
  // Stopping early counts as failure: 1.5x converts to 1.5 but leaves x unread.
  if (ec != std::errc() || ptr != t.data() + t.size()) return kErrParse;
  return neg ? -v : v;
}

errors::Result<bool> ParseBool(std::string_view s) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return false;
  }
  return kErrParse;
}

// The value kinds: a variable of the caller's, how its text is read and written, the word
// of the defaults listing and the text of the kind's zero value.
template <class T, auto kParse, auto kFormat, const char* kKind, const char* kZero>
class BuiltinValue : public Value {
 public:
  explicit BuiltinValue(T* p) : p_(p) {}
  std::string String() const override { return kFormat(*p_); }
  Error Set(std::string_view text) override {
    // The variable is written only after a successful parse, so a refused text leaves the previous
    // value in place.
    auto v = kParse(text);
    if (!v.ok()) return v.error();
    *p_ = static_cast<T>(*v);
    return Error();
  }
  std::string_view Kind() const override { return kKind; }
  std::string ZeroText() const override { return kZero; }
  bool IsBool() const override { return std::is_same_v<T, bool>; }

 private:
  T* p_;
};

errors::Result<std::string> ParseText(std::string_view s) { return std::string(s); }
std::string FormatText(const std::string& s) { return s; }
std::string FormatBool(bool b) { return b ? "true" : "false"; }
template <class T>
std::string FormatInt(T v) {
  return std::to_string(v);
}
errors::Result<int64_t> ParseInt32(std::string_view s) { return ParseSigned(s, 32); }
errors::Result<int64_t> ParseInt64(std::string_view s) { return ParseSigned(s, 64); }
errors::Result<uint64_t> ParseUint64(std::string_view s) {
  return ParseUnsigned(s, std::numeric_limits<uint64_t>::max());
}
errors::Result<time::Duration> ParseDurationValue(std::string_view s) {
  auto d = time::ParseDuration(s);
  if (!d.ok()) return kErrParse;
  return *d;
}

// These are named arrays because a string literal cannot be a template argument, while the address
// of a static array can.
constexpr char kString[] = "string", kInt[] = "int", kUint[] = "uint", kDuration[] = "duration",
               kFloat[] = "float", kNone[] = "", kZeroNumber[] = "0", kFalse[] = "false",
               kZeroDuration[] = "0s";

using StringValue = BuiltinValue<std::string, ParseText, FormatText, kString, kNone>;
using BoolValue = BuiltinValue<bool, ParseBool, FormatBool, kNone, kFalse>;
using IntValue = BuiltinValue<int, ParseInt32, FormatInt<int>, kInt, kZeroNumber>;
using Int64Value = BuiltinValue<int64_t, ParseInt64, FormatInt<int64_t>, kInt, kZeroNumber>;
using UintValue = BuiltinValue<uint64_t, ParseUint64, FormatInt<uint64_t>, kUint, kZeroNumber>;
using DurationValue = BuiltinValue<time::Duration, ParseDurationValue, time::FormatDuration,
                                   kDuration, kZeroDuration>;
using FloatValue = BuiltinValue<double, ParseFloat, fmt::FormatFloat, kFloat, kZeroNumber>;

}  // namespace

FlagSet::FlagSet(std::string name, ErrorHandling handling)
    : name_(std::move(name)), handling_(handling) {}

// Registers an option under a name that must be new. `owned` is null for a caller's own Value and
// otherwise holds the same object as `value`; moving it into owned_ does not move the object, so
// the raw pointer in the Flag stays valid.
void FlagSet::Define(std::unique_ptr<Value> owned, Value* value, std::string_view name,
                     std::string usage) {
  if (formal_.contains(name)) {
    errors::Panic(name_.empty() ? fmt::format("flag redefined: {}", name)
                                : fmt::format("{} flag redefined: {}", name_, name));
  }
  // The default's text is taken here, which is why DefineBuiltin stores `def` into the variable
  // before calling.
  formal_.emplace(std::string(name),
                  Flag{std::string(name), std::move(usage), value, value->String()});
  if (owned) owned_.push_back(std::move(owned));
}

template <class V, class T>
void FlagSet::DefineBuiltin(T* p, std::string_view name, T def, std::string usage) {
  *p = std::move(def);
  auto value = std::make_unique<V>(p);
  Value* raw = value.get();
  Define(std::move(value), raw, name, std::move(usage));
}

void FlagSet::StringVar(std::string* p, std::string_view name, std::string def, std::string usage) {
  DefineBuiltin<StringValue>(p, name, std::move(def), std::move(usage));
}
void FlagSet::BoolVar(bool* p, std::string_view name, bool def, std::string usage) {
  DefineBuiltin<BoolValue>(p, name, def, std::move(usage));
}
void FlagSet::IntVar(int* p, std::string_view name, int def, std::string usage) {
  DefineBuiltin<IntValue>(p, name, def, std::move(usage));
}
void FlagSet::Int64Var(int64_t* p, std::string_view name, int64_t def, std::string usage) {
  DefineBuiltin<Int64Value>(p, name, def, std::move(usage));
}
void FlagSet::UintVar(uint64_t* p, std::string_view name, uint64_t def, std::string usage) {
  DefineBuiltin<UintValue>(p, name, def, std::move(usage));
}
void FlagSet::DurationVar(time::Duration* p, std::string_view name, time::Duration def,
                          std::string usage) {
  DefineBuiltin<DurationValue>(p, name, def, std::move(usage));
}
void FlagSet::FloatVar(double* p, std::string_view name, double def, std::string usage) {
  DefineBuiltin<FloatValue>(p, name, def, std::move(usage));
}
void FlagSet::Var(Value* value, std::string_view name, std::string usage) {
  Define(nullptr, value, name, std::move(usage));
}

io::Writer& FlagSet::Output() const { return output_ ? *output_ : io::Stderr(); }

void FlagSet::Usage() const {
  if (usage_) {
    usage_();
    return;
  }
  (void)Output().Write(name_.empty() ? std::string("Usage:\n")
                                     : fmt::format("Usage of {}:\n", name_));
  PrintDefaults();
}

Error FlagSet::Fail(std::string message) {
  (void)Output().Write(message + "\n");
  Usage();
  return Error::New(std::move(message));
}

// Returning false ends the loop in Parse, and `err` alone tells a normal stop from a failure. `it`
// moves past what was consumed: an unknown option or a refused value is consumed, while a syntax
// error leaves its argument for Args().
bool FlagSet::ParseOne(std::vector<std::string>::const_iterator& it,
                       std::vector<std::string>::const_iterator end, Error& err) {
  if (it == end) return false;
  const std::string& arg = *it;
  if (arg.size() < 2 || arg[0] != '-') return false;
  size_t dashes = 1;
  if (arg[1] == '-') {
    dashes = 2;
    if (arg.size() == 2) {  // "--" ends the options
      ++it;
      return false;
    }
  }
  std::string_view name = std::string_view(arg).substr(dashes);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    err = Fail("bad flag syntax: " + arg);
    return false;
  }
  ++it;
  bool has_value = false;
  std::string_view value;
  // Splits at the first =, so s=y=z gives the name s and the value y=z. has_value keeps an empty
  // value, as in -s=, distinct from none.
  if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
    value = name.substr(eq + 1);
    name = name.substr(0, eq);
    has_value = true;
  }
  const auto found = formal_.find(name);
  if (found == formal_.end()) {
    // Reached only when the set has no option of this name, so a defined h or help wins.
    if (name == "help" || name == "h") {
      Usage();
      err = ErrHelp;
    } else {
      err = Fail(fmt::format("flag provided but not defined: -{}", name));
    }
    return false;
  }
  const Flag& flag = found->second;
  if (flag.value->IsBool()) {
    // A flag without = means true and leaves the next argument alone: -v false sets v, and parsing
    // then stops at false.
    if (Error e = flag.value->Set(has_value ? value : "true")) {
      err = Fail(fmt::format("invalid boolean value {} for -{}: {}", fmt::Quote(value), name, e));
      return false;
    }
  } else {
    // Takes the next argument whatever it looks like, so -s -v stores -v as the text.
    if (!has_value && it != end) {
      value = *it++;
      has_value = true;
    }
    if (!has_value) {
      err = Fail(fmt::format("flag needs an argument: -{}", name));
      return false;
    }
    if (Error e = flag.value->Set(value)) {
      err = Fail(fmt::format("invalid value {} for flag -{}: {}", fmt::Quote(value), name, e));
      return false;
    }
  }
  // Recorded only after Set succeeds. Map nodes do not move, so the pointer into formal_ stays
  // good, and a repeated option counts once.
  actual_[flag.name] = &flag;
  return true;
}

Error FlagSet::Parse(const std::vector<std::string>& args) {
  parsed_ = true;
  auto it = args.begin();
  Error err;
  while (ParseOne(it, args.end(), err)) {
  }
  args_.assign(it, args.end());
  // A help request is an error too, so it also ends with status 2. An installed exit function may
  // return, and then the error reaches the caller.
  if (err && handling_ == ErrorHandling::kExitOnError) {
    if (exit_) {
      exit_(2);
    } else {
      std::exit(2);
    }
  }
  return err;
}

const Flag* FlagSet::Lookup(std::string_view name) const {
  const auto it = formal_.find(name);
  return it == formal_.end() ? nullptr : &it->second;
}

void FlagSet::VisitAll(const std::function<void(const Flag&)>& fn) const {
  for (const auto& [name, flag] : formal_) fn(flag);
}

void FlagSet::Visit(const std::function<void(const Flag&)>& fn) const {
  for (const auto& [name, flag] : actual_) fn(*flag);
}

std::string FlagSet::DefaultsText() const {
  std::string out;
  VisitAll([&](const Flag& flag) {
    // Measures this entry's head alone: two blanks, a dash and one letter make 4. A kind makes it
    // longer, so -n int puts its usage on the next line although the name is one letter.
    const size_t start = out.size();
    out += "  -" + flag.name;
    const std::string_view kind = flag.value->Kind();
    if (!kind.empty()) {
      out += ' ';
      out += kind;
    }
    // A single-letter flag keeps its usage on the same line.
    out += out.size() - start <= 4 ? "\t" : "\n    \t";
    for (char c : flag.usage) {
      out += c;
      if (c == '\n') out += "    \t";
    }
    // Compares texts, so a duration of 0 is left out because both sides read 0s.
    if (flag.def_value != flag.value->ZeroText()) {
      if (kind == "string") {
        out += fmt::format(" (default {})", fmt::Quote(flag.def_value));
      } else {
        out += fmt::format(" (default {})", flag.def_value);
      }
    }
    out += '\n';
  });
  return out;
}

void FlagSet::PrintDefaults() const { (void)Output().Write(DefaultsText()); }

}  // namespace rivezara::flag

/*
 * Writes literal nodes as query text, copies them, and turns date and time strings into time
 * literals. Number printing tries a fixed three-decimal form and falls back to the shortest exact
 * one. Time strings go through small readers that share an index into the text: each moves it past
 * what it accepted, and the first mismatch ends the attempt.
 */
#include "rorozeze/literal.h"

#include <charconv>
#include <cmath>

#include "rorozeze/duration.h"
#include "rorozeze/quote.h"
#include "rorozeze/regex.h"

namespace rivezara::rorozeze {

namespace {

// Three decimals when they read back to `v`; otherwise the shortest plain decimal that
// does. Never an exponent: the scanner reads "1e5" as a duration.
void WriteNumber(std::string& out, double v) {
  // 1.5 prints as "1.500". 0.0001 would print as "0.000", which reads back as 0, so it takes the
  // shortest form, "0.0001". NaN and the infinities skip the trial.
  if (std::isfinite(v)) {
    // Three decimals after the 309 digits of the largest double fit.
    char buf[320];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    double back = 0;
    std::from_chars(buf, res.ptr, back);
    if (back == v) {
      out.append(buf, res.ptr);
      return;
    }
  }
  AppendShortestFloat(out, v);
}

template <class T>
void WriteDecimal(std::string& out, T v) {
  // The longest 64-bit values, signed or unsigned, take 20 characters.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// Reads exactly `n` digits at `s[*i]`.
bool Digits(std::string_view s, size_t* i, size_t n, int* out) {
  // On failure neither the index nor the output changes, which lets a caller try again with a
  // different count.
  if (*i + n > s.size()) return false;
  int v = 0;
  for (size_t k = 0; k < n; ++k) {
    const char c = s[*i + k];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *i += n;
  *out = v;
  return true;
}

bool Expect(std::string_view s, size_t* i, char c) {
  if (*i >= s.size() || s[*i] != c) return false;
  ++*i;
  return true;
}

// The month must be 1 to 12, since it indexes the table. 2000 is a leap year, 1900 is not.
int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// YYYY-MM-DD at s[*i].
bool ReadDate(std::string_view s, size_t* i, time::Civil* c) {
  // A failed read may leave the index moved and some of the fields set, so callers drop both.
  int year = 0;
  if (!Digits(s, i, 4, &year) || !Expect(s, i, '-') || !Digits(s, i, 2, &c->month) ||
      !Expect(s, i, '-') || !Digits(s, i, 2, &c->day)) {
    return false;
  }
  c->year = year;
  // The month range is tested first so that DaysIn is never called with a month outside its table.
  return c->month >= 1 && c->month <= 12 && c->day >= 1 && c->day <= DaysIn(year, c->month);
}

// "YYYY-MM-DD h[h]:mm:ss[.fraction of up to nine digits]", the whole text.
bool ReadWallTime(std::string_view s, time::Civil* c) {
  size_t i = 0;
  if (!ReadDate(s, &i, c) || !Expect(s, &i, ' ')) return false;
  // For "9:05:00" the two-digit read stops at the colon without moving the index, and the
  // one-digit read then takes the 9.
  if (!Digits(s, &i, 2, &c->hour)) {
    if (!Digits(s, &i, 1, &c->hour)) return false;
  }
  if (!Expect(s, &i, ':') || !Digits(s, &i, 2, &c->minute) || !Expect(s, &i, ':') ||
      !Digits(s, &i, 2, &c->second)) {
    return false;
  }
  if (c->hour > 23 || c->minute > 59 || c->second > 59) return false;
  if (i < s.size()) {
    // A point must be followed by one to nine digits, so the value stays within 999999999 and fits
    // in 32 bits.
    if (!Expect(s, &i, '.') || i == s.size() || s.size() - i > 9) return false;
    int32_t ns = 0;
    size_t digits = 0;
    for (; i < s.size(); ++i, ++digits) {
      if (s[i] < '0' || s[i] > '9') return false;
      ns = ns * 10 + (s[i] - '0');
    }
    // Scales the fraction to nanoseconds: ".25" reads as 25 with two digits, and seven more
    // multiplications give 250000000.
    for (; digits < 9; ++digits) ns *= 10;
    c->nanosecond = ns;
  }
  return true;
}

}  // namespace

void AppendShortestFloat(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return;
  }
  // The longest text is that of the smallest subnormal, about 330 bytes.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  out += text;
  // A whole number from 2^63 up is beyond the signed 64-bit range, so ".0" marks it as a float.
  // Smaller whole values get no point here.
  if (text.find('.') == std::string_view::npos && std::fabs(v) >= 0x1p63) out += ".0";
}

void BooleanLiteral::Write(std::string& out) const { out += val ? "true" : "false"; }
ExprPtr BooleanLiteral::Clone() const { return std::make_unique<BooleanLiteral>(val); }

void DurationLiteral::Write(std::string& out) const { AppendDuration(out, val); }
ExprPtr DurationLiteral::Clone() const { return std::make_unique<DurationLiteral>(val); }

void IntegerLiteral::Write(std::string& out) const { WriteDecimal(out, val); }
ExprPtr IntegerLiteral::Clone() const { return std::make_unique<IntegerLiteral>(val); }

void UnsignedLiteral::Write(std::string& out) const { WriteDecimal(out, val); }
ExprPtr UnsignedLiteral::Clone() const { return std::make_unique<UnsignedLiteral>(val); }

void ListLiteral::Write(std::string& out) const {
  out += '(';
  for (size_t i = 0; i < vals.size(); ++i) {
    if (i > 0) out += ", ";
    AppendQuoteIdent(out, vals[i]);
  }
  out += ')';
}
ExprPtr ListLiteral::Clone() const { return std::make_unique<ListLiteral>(vals); }

void NilLiteral::Write(std::string& out) const { out += "nil"; }
ExprPtr NilLiteral::Clone() const { return std::make_unique<NilLiteral>(); }

void NumberLiteral::Write(std::string& out) const { WriteNumber(out, val); }
ExprPtr NumberLiteral::Clone() const { return std::make_unique<NumberLiteral>(val); }

void RegexLiteral::Write(std::string& out) const {
  if (val == nullptr) return;
  out += '/';
  // A slash inside the pattern would end the literal early, so a/b is written as /a\/b/.
  for (const char c : val->Pattern()) {
    if (c == '/') out += '\\';
    out += c;
  }
  out += '/';
}
ExprPtr RegexLiteral::Clone() const { return std::make_unique<RegexLiteral>(val); }

// Accepts null and keeps the concrete type, which RegexLiteral::Clone gives up by returning
// ExprPtr.
std::unique_ptr<RegexLiteral> CloneRegexLiteral(const RegexLiteral* r) {
  return r == nullptr ? nullptr : std::make_unique<RegexLiteral>(r->val);
}

void StringLiteral::Write(std::string& out) const { AppendQuoteString(out, val); }
ExprPtr StringLiteral::Clone() const { return std::make_unique<StringLiteral>(val); }

bool StringLiteral::IsTimeLiteral() const { return IsDateTimeString(val) || IsDateString(val); }

errors::Result<std::unique_ptr<TimeLiteral>> StringLiteral::ToTimeLiteral(
    const time::Zone& zone) const {
  if (IsDateTimeString(val)) {
    // The form with a space between date and time is read as wall time in the given zone. Other
    // date-time texts, such as those with a "T", go to the RFC 3339 parser, which is not given the
    // zone.
    if (time::Civil c; ReadWallTime(val, &c)) {
      return std::make_unique<TimeLiteral>(time::Time::Date(c, zone));
    }
    auto t = time::ParseRFC3339(val);
    if (!t.ok()) return ErrInvalidTime();
    return std::make_unique<TimeLiteral>(*std::move(t));
  }
  if (IsDateString(val)) {
    size_t i = 0;
    // An impossible day such as 2021-02-30 fails here and ends in the error below.
    if (time::Civil c; ReadDate(val, &i, &c)) {
      return std::make_unique<TimeLiteral>(time::Time::Date(c, zone));
    }
  }
  return ErrInvalidTime();
}

void TimeLiteral::Write(std::string& out) const {
  out += '\'';
  // The time is printed in UTC whatever zone it was read in, so the text names the same instant.
  out += val.UTC().FormatRFC3339Nano();
  out += '\'';
}
ExprPtr TimeLiteral::Clone() const { return std::make_unique<TimeLiteral>(val); }

}  // namespace rivezara::rorozeze

/*
 * Turns supplied parameters into bound values, each a token kind with its text. BindValue is the
 * way in: it reads the raw value through Scalar, which first converts JSON numbers, and then picks
 * a constructor by type. An object goes to BindObjectValue, where its single key names the wanted
 * kind. Failures are not thrown but travel as a kBOUNDPARAM value whose text is the message.
 */
#include "rorozeze/params.h"

#include <charconv>
#include <cmath>

#include "rorozeze/duration.h"

namespace rivezara::rorozeze {
namespace {

// The kind names of unbindable values, for "%T".
struct KindName {
  std::string_view operator()(const std::monostate&) const { return "null"; }
  std::string_view operator()(const ParamList&) const { return "list"; }
  // Overload resolution prefers the exact overloads above, so this one takes the remaining
  // alternatives, which std::visit requires to be callable too.
  template <class T>
  std::string_view operator()(const T&) const {
    return "value";
  }
};

// The number a JSON number's text reads as (in `*scalar`), or the error of reading it.
errors::Error ReadNumber(const Param& p, std::variant<int64_t, double>* scalar, bool* is_number) {
  const auto* n = std::get_if<JsonNumber>(&p.v);
  *is_number = n != nullptr;
  // Another type is not an error: the flag is false and the scalar stays untouched.
  if (n == nullptr) return {};
  auto v = JsonNumberToValue(n->text);
  if (!v.ok()) return v.error();
  *scalar = *v;
  return {};
}

// The supplied value with a JSON number read as the integer or float it stands for.
struct Scalar {
  // After a failed read is_number is true while number still holds its default integer 0, so err
  // must be tested before Integer is used.
  explicit Scalar(const Param& p) : param(p) { err = ReadNumber(p, &number, &is_number); }
  const std::string* Text() const { return std::get_if<std::string>(&param.v); }
  const int64_t* Integer() const {
    return is_number ? std::get_if<int64_t>(&number) : std::get_if<int64_t>(&param.v);
  }
  const double* Float() const {
    return is_number ? std::get_if<double>(&number) : std::get_if<double>(&param.v);
  }

  // Only a reference: the parameter must outlive this object, and the returned pointers are valid
  // no longer than the two of them.
  const Param& param;
  std::variant<int64_t, double> number;
  bool is_number = false;
  errors::Error err;
};

BoundValue BindObjectValue(const ParamObject& obj) {
  // Also rules out the empty object, for which reading *begin() below would be undefined.
  if (obj.size() != 1)
    return ErrorValue("bound object parameter value must have exactly one entry");
  const auto& [key, raw] = *obj.begin();
  const Scalar p(raw);
  if (p.err) return ErrorValue(p.err.Text());
  const std::string* text = p.Text();
  const int64_t* integer = p.Integer();
  if (key == "ident" || key == "identifier") {
    if (text != nullptr) return Identifier(*text);
    return ErrorValue("identifier must be a string value");
  }
  if (key == "regex") {
    if (text != nullptr) return RegexValue(*text);
    return ErrorValue("regex literal must be a string value");
  }
  if (key == "int" || key == "integer") {
    if (integer != nullptr) return IntegerValue(*integer);
    return ErrorValue("integer literal must be an integer value");
  }
  if (key == "float" || key == "number") {
    if (const double* f = p.Float()) return NumberValue(*f);
    // An integer is accepted and widened, so {"float": 3} binds as a number with the text "3".
    // Above 2^53 the conversion may round.
    if (integer != nullptr) return NumberValue(static_cast<double>(*integer));
    return ErrorValue("number literal must be a float value");
  }
  if (key == "string") {
    if (text != nullptr) return StringValue(*text);
    return ErrorValue("string literal must be a string value");
  }
  if (key == "duration") {
    // An integer is formatted as duration text, while a string is passed on as it stands, without
    // being parsed here.
    if (integer != nullptr) return DurationValue(FormatDuration(*integer));
    if (text != nullptr) return DurationValue(*text);
    return ErrorValue("duration literal must be a string or integer value");
  }
  return ErrorValue("unknown bind object type: " + key);
}

}  // namespace

BoundValue Identifier(std::string s) { return {Token::kIDENT, std::move(s)}; }
BoundValue StringValue(std::string s) { return {Token::kSTRING, std::move(s)}; }
BoundValue RegexValue(std::string pattern) { return {Token::kREGEX, std::move(pattern)}; }
BoundValue DurationValue(std::string text) { return {Token::kDURATIONVAL, std::move(text)}; }
BoundValue ErrorValue(std::string message) { return {Token::kBOUNDPARAM, std::move(message)}; }
// The token kind alone carries the value; the text stays empty.
BoundValue BooleanValue(bool v) { return {v ? Token::kTRUE : Token::kFALSE, {}}; }
BoundValue IntegerValue(int64_t v) { return {Token::kINTEGER, std::to_string(v)}; }

BoundValue NumberValue(double v) {
  // Handled before to_chars so that the spelling matches what NumberLiteral prints.
  if (std::isnan(v)) return {Token::kNUMBER, "NaN"};
  if (std::isinf(v)) return {Token::kNUMBER, v > 0 ? "+Inf" : "-Inf"};
  // Fixed notation without a precision is the shortest plain text that reads back.
  char buf[400];
  // The buffer holds every finite double: the largest takes 309 digits, the smallest subnormal
  // "0." and 324 decimals, plus a sign. That is why the result code is not examined.
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return {Token::kNUMBER, std::string(buf, res.ptr)};
}

// Only a decimal point makes a float: "2.0" gives the double 2 and "2" the integer 2. "1e3" has no
// point, so integer parsing stops at the "e" and the text is rejected.
errors::Result<std::variant<int64_t, double>> JsonNumberToValue(std::string_view text) {
  const char* const end = text.data() + text.size();
  if (text.find('.') != std::string_view::npos) {
    double d = 0;
    const auto res = std::from_chars(text.data(), end, d);
    // Has to come before the general test, which would also catch this code and report the number
    // as invalid.
    if (res.ec == std::errc::result_out_of_range) {
      return errors::Errorf("number {} is out of range", text);
    }
    // The end check rejects trailing characters: "1.5x" parses as 1.5 but stops before the "x".
    if (res.ec != std::errc() || res.ptr != end) {
      return errors::Errorf("invalid number {}", text);
    }
    return std::variant<int64_t, double>(d);
  }
  int64_t i = 0;
  const auto res = std::from_chars(text.data(), end, i);
  // 9223372036854775808, one above the largest int64_t, ends here; it does not fall back to a
  // float.
  if (res.ec == std::errc::result_out_of_range) {
    return errors::Errorf("integer {} is out of range", text);
  }
  if (res.ec != std::errc() || res.ptr != end) return errors::Errorf("invalid integer {}", text);
  return std::variant<int64_t, double>(i);
}

BoundValue BindValue(const Param& raw) {
  const Scalar p(raw);
  if (p.err) return ErrorValue(p.err.Text());
  if (const double* f = p.Float()) return NumberValue(*f);
  if (const int64_t* i = p.Integer()) return IntegerValue(*i);
  if (const std::string* s = p.Text()) return StringValue(*s);
  if (const auto* o = std::get_if<ParamObject>(&raw.v)) return BindObjectValue(*o);
  if (const auto* b = std::get_if<bool>(&raw.v)) return BooleanValue(*b);
  // Null and lists end up here, and the visitor supplies the type word for the message.
  return ErrorValue("unable to bind parameter with type " +
                    std::string(std::visit(KindName{}, raw.v)));
}

}  // namespace rivezara::rorozeze

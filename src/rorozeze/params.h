// Bound parameters: values a caller supplies by name for the placeholders ($name) of a
// query text.
//
// Each supplied value is bound once (BindValue) into a BoundValue: the token kind and the
// literal text that the placeholder then scans as, so a placeholder parses exactly as the
// literal it stands for. A plain text binds as a string; identifiers, regular expressions
// and durations are bound through a one-entry object ({"identifier": "cpu"}). A value that
// cannot be bound becomes an error value, reported where the placeholder is parsed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/errors/result.h"
#include "rorozeze/token.h"

namespace rivezara::rorozeze {

// A number as a JSON reader delivers it when told to keep it exact: its decimal text.
struct JsonNumber {
  std::string text;
};

struct Param;
using ParamObject = std::map<std::string, Param, std::less<>>;
using ParamList = std::vector<Param>;

// A value as a caller supplies it. Lists and null cannot be bound (they exist because
// decoded input may hold them).
struct Param {
  std::variant<std::monostate, JsonNumber, double, int64_t, std::string, bool, ParamObject,
               ParamList>
      v;
};

using Params = std::map<std::string, Param, std::less<>>;

// A bound value: the token kind and literal text its placeholder scans as.
class BoundValue {
 public:
  Token TokenType() const { return token_; }
  const std::string& Text() const { return text_; }

  friend BoundValue Identifier(std::string s);
  friend BoundValue StringValue(std::string s);
  friend BoundValue RegexValue(std::string pattern);
  friend BoundValue NumberValue(double v);
  friend BoundValue IntegerValue(int64_t v);
  friend BoundValue BooleanValue(bool v);
  friend BoundValue DurationValue(std::string text);
  friend BoundValue ErrorValue(std::string message);

 private:
  BoundValue(Token t, std::string text) : token_(t), text_(std::move(text)) {}
  Token token_;
  std::string text_;
};

// IDENT with the name.
BoundValue Identifier(std::string s);
// STRING with the text.
BoundValue StringValue(std::string s);
// REGEX with the pattern.
BoundValue RegexValue(std::string pattern);
// NUMBER with the shortest plain decimal that reads back as `v` (no exponent: 1e21 gives
// 1 and 21 zeros); "+Inf", "-Inf", "NaN".
BoundValue NumberValue(double v);
// INTEGER with the decimal digits.
BoundValue IntegerValue(int64_t v);
// TRUE or FALSE, with empty text.
BoundValue BooleanValue(bool v);
// DURATIONVAL with the text, unchecked (the parser reads it).
BoundValue DurationValue(std::string text);
// BOUNDPARAM with the message.
BoundValue ErrorValue(std::string message);

// Binds one supplied value; never fails (a failure is an ErrorValue).
BoundValue BindValue(const Param& p);

// A JSON number's text as a signed 64-bit integer, or as a float when it holds a ".";
// anything else (an exponent without a point, digits beyond 64 bits) fails.
errors::Result<std::variant<int64_t, double>> JsonNumberToValue(std::string_view text);

}  // namespace rivezara::rorozeze

// The literal records of the syntax tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors/result.h"
#include "platform/time/time.h"
#include "rorozeze/node.h"

namespace rivezara::rorozeze {

class Regex;  // regex.h
using RegexPtr = std::shared_ptr<const Regex>;

class TimeLiteral;

// true or false.
class BooleanLiteral final : public NodeOf<NodeKind::BooleanLiteral, Literal> {
 public:
  explicit BooleanLiteral(bool v = false) : val(v) {}
  void Write(std::string& out) const override;
  ExprPtr Clone() const override;

  bool val;
};

// A duration in nanoseconds, printed in its largest exact unit (1w, 90m, 0s).
class DurationLiteral final : public NodeOf<NodeKind::DurationLiteral, Literal> {
 public:
  explicit DurationLiteral(int64_t v = 0) : val(v) {}
  void Write(std::string& out) const override;
  ExprPtr Clone() const override;

  int64_t val;
};

class IntegerLiteral final : public NodeOf<NodeKind::IntegerLiteral, Literal> {
 public:
  explicit IntegerLiteral(int64_t v = 0) : val(v) {}
  void Write(std::string& out) const override;
  ExprPtr Clone() const override;

  int64_t val;
};

// A list of identifiers, printed (a, "b c").
class ListLiteral final : public NodeOf<NodeKind::ListLiteral, Literal> {
 public:
  ListLiteral() = default;
  explicit ListLiteral(std::vector<std::string> v) : vals(std::move(v)) {}
  void Write(std::string& out) const override;
  ExprPtr Clone() const override;

  std::vector<std::string> vals;
};

// No value; prints "nil" (which does not read back as a literal).
class NilLiteral final : public NodeOf<NodeKind::NilLiteral, Literal> {
 public:
  void Write(std::string& out) const override;
  ExprPtr Clone() const override;
};

// A float. Prints with three decimals when that text reads back to the same double, else
// in the shortest plain decimal that does; never with an exponent (the scanner would read
// "1e5" as a duration). NaN, +Inf and -Inf print so but do not read back.
class NumberLiteral final : public NodeOf<NodeKind::NumberLiteral, Literal> {
 public:
  explicit NumberLiteral(double v = 0) : val(v) {}
  void Write(std::string& out) const override;
  ExprPtr Clone() const override;

  double val;
};

// The shortest plain decimal that reads back as `v`, never with an exponent ("1e5" reads
// as a duration); an integral value beyond the 64-bit integers keeps ".0" so that it reads
// back as a number. NaN, +Inf and -Inf print so.
void AppendShortestFloat(std::string& out, double v);

// A compiled regular expression, printed /pattern/ with "/" escaped. A literal made by the
// parser or a decoder always holds one; a literal without one prints as empty text.
class RegexLiteral final : public NodeOf<NodeKind::RegexLiteral, Literal> {
 public:
  RegexLiteral() = default;
  explicit RegexLiteral(RegexPtr v) : val(std::move(v)) {}
  void Write(std::string& out) const override;
  ExprPtr Clone() const override;  // shares the compiled expression

  RegexPtr val;
};

// A copy of `r` sharing its compiled expression (immutable, so nothing can tell it from a
// fresh compile); null for null.
std::unique_ptr<RegexLiteral> CloneRegexLiteral(const RegexLiteral* r);

// Text in single quotes; only line feed, backslash and single quote are escaped.
class StringLiteral final : public NodeOf<NodeKind::StringLiteral, Literal> {
 public:
  StringLiteral() = default;
  explicit StringLiteral(std::string v) : val(std::move(v)) {}
  void Write(std::string& out) const override;
  ExprPtr Clone() const override;

  // The text looks like a date ("2020-01-02") or a date and time ("2020-01-02 ...").
  bool IsTimeLiteral() const;
  // Reads the text as a time: "YYYY-MM-DD hh:mm:ss[.fraction]" as wall time in `zone`,
  // else RFC 3339 with its own offset, or a bare date at midnight in `zone`. Failure:
  // ErrInvalidTime() of duration.h
  // ("invalid timestamp string").
  errors::Result<std::unique_ptr<TimeLiteral>> ToTimeLiteral(
      const time::Zone& zone = time::Zone::UTC()) const;

  std::string val;
};

// A point in time; prints in UTC, RFC 3339 with the fraction trimmed, in single quotes
// (which reads back as a StringLiteral).
class TimeLiteral final : public NodeOf<NodeKind::TimeLiteral, Literal> {
 public:
  TimeLiteral() = default;
  explicit TimeLiteral(time::Time v) : val(std::move(v)) {}
  void Write(std::string& out) const override;
  ExprPtr Clone() const override;  // shares the zone

  time::Time val;
};

class UnsignedLiteral final : public NodeOf<NodeKind::UnsignedLiteral, Literal> {
 public:
  explicit UnsignedLiteral(uint64_t v = 0) : val(v) {}
  void Write(std::string& out) const override;
  ExprPtr Clone() const override;

  uint64_t val;
};

}  // namespace rivezara::rorozeze

// Compiled regular expressions of the language (RE2 syntax, default options but for the
// memory budget), shared between the literals that hold them: a Regex is immutable and safe
// to match from any number of threads.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace rivezara::rorozeze {

class Regex;
using RegexPtr = std::shared_ptr<const Regex>;

class Regex {
 public:
  // Compiles `pattern`. The error holds RE2's own description of the fault (the parser
  // words the message around it). Bad patterns are not logged.
  //
  // `max_mem` is RE2's budget in bytes for what the expression holds: its two programs and
  // the DFA states that matching builds and keeps (RE2 gives the forward program two thirds
  // and the reverse program one third; each DFA gets what its program leaves). A pattern whose
  // forward program passes its share fails to compile; a DFA that fills its share starts
  // over, and RE2 falls back to its slower matchers when it does so too often. A smaller
  // budget changes no answer, only speed.
  static errors::Result<RegexPtr> Compile(std::string_view pattern,
                                          int64_t max_mem = re2::RE2::Options::kDefaultMaxMem);

  // The pattern text as given, which printers and encoders write.
  const std::string& Pattern() const { return pattern_; }
  const re2::RE2& Re() const { return re_; }
  // True when the expression matches anywhere in `s`.
  bool Match(std::string_view s) const;

  Regex(std::string_view pattern, const re2::RE2::Options& options);  // use Compile

 private:
  std::string pattern_;
  re2::RE2 re_;
};

}  // namespace rivezara::rorozeze

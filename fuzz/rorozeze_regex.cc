// Patterns from arbitrary text through the analysis that turns a regex comparison into
// equality tests: when it lists texts, the pattern matches each of them in full and none
// of their near neighbours (one character more, one less, one changed) outside the list.
#include <re2/re2.h>

#include <algorithm>

#include "fuzz/fuzz.h"
#include "rorozeze/regex_match.h"

using namespace rivezara;

// RE2 compiles allocate large blocks; in the default quarantine of freed memory they would
// take the process past the fuzzer's memory limit within seconds.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Longer patterns only cost RE2 compile time and memory; tag patterns are short.
  if (size > 1024) return 0;
  const std::string pattern(fuzz::Bytes(data, size));
  auto texts = rorozeze::MatchExactRegex(pattern);
  if (!texts) return 0;
  re2::RE2::Options options;
  options.set_log_errors(false);
  const re2::RE2 re(pattern, options);
  fuzz::Check(re.ok(), "a listed pattern compiles");
  auto listed = [&](const std::string& t) {
    return std::find(texts->begin(), texts->end(), t) != texts->end() ||
           (texts->empty() && t.empty());
  };
  auto check = [&](const std::string& t) {
    if (!listed(t)) fuzz::Check(!re2::RE2::FullMatch(t, re), "no text outside the list matches");
  };
  check(texts->empty() ? "x" : "");
  for (const auto& t : *texts) {
    fuzz::Check(re2::RE2::FullMatch(t, re), "every listed text matches");
    check(t + "x");
    check(t + t);
    if (!t.empty()) {
      check(t.substr(0, t.size() - 1));
      check(t.substr(1));
      std::string changed = t;
      changed.back() = changed.back() == 'q' ? 'r' : 'q';
      check(changed);
    }
  }
  return 0;
}

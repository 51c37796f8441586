// Patterns from arbitrary text through the analysis that turns a regex comparison into
// equality tests: when it lists texts, the pattern matches each of them in full and none
// of their near neighbours (one character more, one less, one changed to the next code
// point up or down) outside the list.
#include <re2/re2.h>

#include <algorithm>

#include "fuzz/fuzz.h"
#include "platform/fmt/utf8.h"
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
    // Every character of a short text removed, moved to its neighbouring code points, and
    // changed to a letter.
    if (t.size() > 64) continue;
    for (size_t at = 0; at < t.size();) {
      const auto r = rivezara::fmt::DecodeRune(std::string_view(t).substr(at));
      const std::string head = t.substr(0, at), tail = t.substr(at + r.width);
      check(head + tail);
      for (const char32_t c : {char32_t(r.rune - 1), char32_t(r.rune + 1), U'q'}) {
        std::string changed = head;
        rivezara::fmt::AppendRune(changed, c);
        check(changed + tail);
      }
      at += r.width;
    }
  }
  return 0;
}

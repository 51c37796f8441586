/*
 * Wraps RE2 so that a pattern becomes either a shared expression ready to match or an error value.
 */
#include "rorozeze/regex.h"

namespace rivezara::rorozeze {

namespace {

const re2::RE2::Options& Options() {
  static const re2::RE2::Options kOptions = [] {
    re2::RE2::Options o;
    o.set_log_errors(false);  // a user's bad pattern is their error, not ours to log
    return o;
  }();
  return kOptions;
}

}  // namespace

// Members initialise in declaration order, so pattern_ must stay declared before re_, which
// compiles from it.
Regex::Regex(std::string_view pattern, const re2::RE2::Options& options)
    : pattern_(pattern), re_(re2::StringPiece(pattern_.data(), pattern_.size()), options) {}

errors::Result<RegexPtr> Regex::Compile(std::string_view pattern, int64_t max_mem) {
  // Copied because the shared defaults are const and the budget varies by call.
  re2::RE2::Options options = Options();
  options.set_max_mem(max_mem);
  auto r = std::make_shared<const Regex>(pattern, options);
  // RE2 reports a bad pattern through ok(), not by throwing, so check before sharing.
  if (!r->re_.ok()) return errors::Error::New(r->re_.error());
  return RegexPtr(std::move(r));
}

bool Regex::Match(std::string_view s) const {
  return re2::RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), re_);
}

}  // namespace rivezara::rorozeze

/*
 * Turns a node's answer into success or an error, trying the success statuses first, then the
 * special ones, and reading the body as an error only when neither matches.
 */
#include "meta/control/answer.h"

#include <algorithm>

namespace rivezara::meta::control {

errors::Error Judge(const http::Response& r, const AnswerRule& rule,
                    const std::function<errors::Error()>& on_ok) {
  if (std::find(rule.ok.begin(), rule.ok.end(), r.status_code) != rule.ok.end()) {
    return on_ok ? on_ok() : errors::Error();
  }
  for (const auto& [code, err] : rule.special) {
    if (code == r.status_code) return err;
  }
  auto decoded = errorFromResponse(r.body, r.status_code);
  // A body that does not decode returns before the fatal rule is asked.
  if (!decoded.ok()) return decoded.error();
  errors::Error err = decoded->ToError();
  return rule.fatal && rule.fatal(*decoded) ? MakeFatal(err) : err;
}

errors::Error StatusLineError(const http::Response& r) {
  return errors::Error::New(NodeText(r.status));
}

}  // namespace rivezara::meta::control

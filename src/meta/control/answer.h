// How an operation judges an answer: its success statuses, statuses with an error of
// their own, and which Errors end the retries.
#pragma once

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "meta/control/errors.h"
#include "platform/http/client.h"
#include "platform/json/json.h"

namespace rivezara::meta::control {

struct AnswerRule {
  AnswerRule(std::vector<int> ok_statuses,  // NOLINT: built from braces at every call
             std::vector<std::pair<int, errors::Error>> special_errors = {},
             std::function<bool(const Error&)> fatal_rule = nullptr)
      : ok(std::move(ok_statuses)),
        special(std::move(special_errors)),
        fatal(std::move(fatal_rule)) {}

  std::vector<int> ok;
  std::vector<std::pair<int, errors::Error>> special;
  // True when the Error built from the body ends the operation.
  std::function<bool(const Error&)> fatal;
};

// On a success status the result of `on_ok` (no error when there is none); on a special
// status its error; otherwise the Error of the body, made fatal when the rule says so, or
// the failure to decode it.
errors::Error Judge(const http::Response& r, const AnswerRule& rule,
                    const std::function<errors::Error()>& on_ok = nullptr);

// `on_ok` that decodes the first JSON value of the body into `v`.
template <class T>
std::function<errors::Error()> DecodeInto(const http::Response& r, T& v) {
  return [&r, &v] { return json::DecodeFirst(r.body, v); };
}

// The plain error whose text is the answer's status line, "404 Not Found".
errors::Error StatusLineError(const http::Response& r);

}  // namespace rivezara::meta::control

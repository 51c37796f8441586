// How an operation judges an answer: its success statuses, statuses with an error of
// their own, and which Errors end the retries.
#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>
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

// Decodes the first JSON value of `body` and puts it in `v` only when all of it decoded:
// a failure leaves `v` as it was, never half filled with values the node did not send.
// The failure's text is bounded by BoundNodeText.
template <class T>
errors::Error DecodeAnswer(std::string_view body, T& v) {
  T decoded{};
  RZ_RETURN_IF_ERROR(BoundNodeText(json::DecodeFirst(body, decoded)));
  v = std::move(decoded);
  return {};
}

// `on_ok` that decodes the body into `v` with DecodeAnswer.
template <class T>
std::function<errors::Error()> DecodeInto(const http::Response& r, T& v) {
  return [&r, &v] { return DecodeAnswer(r.body, v); };
}

// The plain error whose text is the answer's status line, "404 Not Found", bounded as
// NodeText bounds a node's text.
errors::Error StatusLineError(const http::Response& r);

}  // namespace rivezara::meta::control

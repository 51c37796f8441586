// A SELECT read by the parser, for tests of the statement's operations.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "rorozeze/parser.h"
#include "rorozeze/select.h"

namespace rivezara::rorozeze::test_nodes {

// The statement `text` parses to; an empty SELECT (and a test failure) when it does not
// parse or is not a SELECT.
inline std::unique_ptr<SelectStatement> ParseSelect(std::string_view text) {
  auto s = ParseStatement(text);
  if (!s.ok()) {
    ADD_FAILURE() << text << ": " << s.error().Text();
    return std::make_unique<SelectStatement>();
  }
  if (!(*s)->Is<SelectStatement>()) {
    ADD_FAILURE() << text << ": not a SELECT";
    return std::make_unique<SelectStatement>();
  }
  return Downcast<SelectStatement>(std::move(*s));
}

}  // namespace rivezara::rorozeze::test_nodes

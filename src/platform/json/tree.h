// The parsed form of JSON text, for the decoders of json.cc.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/json/json.h"

namespace rivezara::json::internal {

// Objects keep their members in the order of the text.
using Node = nlohmann::ordered_json;

// Reads the first value of `body` into `root`; with `whole`, nothing but blanks may follow
// it. Time is linear in the text, whatever keys its objects hold and in whatever order; no
// more than kMaxDepth levels are read, and nothing recurses over them. A repeated key keeps its
// first place with its last value.
errors::Error ReadTree(std::string_view body, bool whole, Node& root);

}  // namespace rivezara::json::internal

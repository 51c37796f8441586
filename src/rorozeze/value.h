// The dynamically typed value that valuers, evaluation, folding and fill values pass
// around.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "platform/time/time.h"

namespace rivezara::rorozeze {

class Regex;  // regex.h
using RegexPtr = std::shared_ptr<const Regex>;

// One value whose kind is known only at run time. std::monostate is the absent value;
// std::chrono::nanoseconds is a duration (an int64_t is a plain integer); a RegexPtr is the
// value of a regex literal. The 32-bit kinds exist because callers may hand them in; the
// language itself produces the 64-bit ones.
using Value = std::variant<std::monostate, bool, int64_t, int32_t, uint64_t, uint32_t, double,
                           float, std::string, time::Time, std::chrono::nanoseconds, RegexPtr>;

}  // namespace rivezara::rorozeze

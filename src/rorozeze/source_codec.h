// The binary form of a FROM list, as peers exchange it: a protocol-buffer message
// "rorozeze.Measurements" holding one "rorozeze.Measurement" per source, in order.
//
// Only measurements have a form. A measurement's database, retention policy, name and
// target flag are always written (empty and false included), its pattern only when it has
// one; its system iterator is not carried.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/errors/result.h"
#include "rorozeze/literal.h"
#include "rorozeze/source.h"

namespace rivezara::rorozeze {

// The message bytes of `sources`. A subquery (or an empty entry) has no form in the
// message: it fails with "unable to encode source: <text>" and no bytes.
errors::Result<std::string> MarshalBinary(const Sources& sources);

// Replaces `sources` with the measurements decoded from `data`. On failure it returns the
// error and leaves `sources` empty, so no caller ever meets an empty entry. Errors: the
// decoder's, "invalid binary measurement regex: value=%q, err=%s".
errors::Error UnmarshalBinary(std::string_view data, Sources& sources);

// The regex of a decoded measurement, compiled as the language's regex literals are;
// failure: "invalid binary measurement regex: value=%q, err=%s".
errors::Result<std::unique_ptr<RegexLiteral>> DecodeMeasurementRegex(std::string_view pattern);

}  // namespace rivezara::rorozeze

// The JSON form of the messages of the two metadata schemas (the base catalogue's and the
// cluster document's, each with its command log), one codec over the messages' own
// descriptors:
// - an object whose keys are the field names exactly as declared, in declaration order;
// - absent fields are left out, and so are empty repeated fields; unknown fields and
//   extensions are never written, so a Command shows only `type` (and `version`);
// - integers of every width are JSON numbers with all their digits (64-bit values are
//   never rounded through a double nor quoted), an enum value (Command_Type) is its
//   number, a bool is true or false;
// - strings are JSON strings (bytes that are not UTF-8 become U+FFFD), bytes fields are
//   base64 text with padding, nested messages are objects, repeated fields are arrays.
//
// Reading takes the same form back: keys match a field name exactly or, when no key does,
// without regard to ASCII case, as everywhere in the control interface; other keys are
// ignored; null leaves a field absent (and reads as 0 or empty in a list). The `type` of
// an envelope takes a kind's name as well as its number, as Command_Type does. A value of
// the wrong kind, a number out of the field's range or with a fraction, bad base64, an
// unknown kind's name, and a message (at any depth) whose required field is absent are
// errors, so what is read can always be encoded.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace google::protobuf {
class Message;
}

namespace rivezara::services::meta {

// Compact text, no blanks. Fields of a type the schemas do not use (floating point, maps)
// are a broken invariant and abort.
std::string MarshalMessageJSON(const google::protobuf::Message& msg);

// Fills `msg` (cleared first) from `json`, which must hold exactly one JSON object; on an
// error `msg` holds no meaning.
errors::Error UnmarshalMessageJSON(std::string_view json, google::protobuf::Message* msg);

}  // namespace rivezara::services::meta

// What the protocol-buffer runtime (libprotobuf and its generated descriptors) does for the
// hand-written messages: their schema files' compressed descriptors, the compact text form,
// the generic deterministic encoder and the generic merge. Messages are handed over as their
// encoding and named by their full schema name.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace rivezara::storage::reads::datatypes::protowire {

// The gzip-compressed serialized descriptor of a schema file linked into the process;
// an unknown file stops the process.
std::string CompressedFileDescriptor(std::string_view file);

// The runtime's compact single-line text form of a message. Texts that are not valid UTF-8
// are shown escaped rather than refused.
std::string CompactText(std::string_view full_name, std::string_view encoded);

// The runtime's generic encoding, with map entries in a fixed order.
errors::Result<std::string> DeterministicEncode(std::string_view full_name,
                                                std::string_view encoded);

// The runtime's generic merge of `src` into `dst`: message fields merge, repeated fields
// append, set scalars replace. Returns the encoding of the merged message.
errors::Result<std::string> Merge(std::string_view full_name, std::string_view dst,
                                  std::string_view src);

}  // namespace rivezara::storage::reads::datatypes::protowire

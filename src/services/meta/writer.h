// The base catalogue written straight to its wire bytes (private to the package), without
// building the generated messages first: a large catalogue is hundreds of thousands of
// small messages. The bytes are those the generated code writes for the same record: fields
// in number order, integers as plain varints (no zigzag), lists unpacked.
#pragma once

#include <string>

namespace rivezara::services::meta {

class Data;

// The encoded meta.Data message of `data`; every required field is written.
std::string WriteCatalogue(const Data& data);

}  // namespace rivezara::services::meta

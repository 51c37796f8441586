// The two schema files of the storage read service and their registration at start.
#pragma once

#include <string_view>

namespace rivezara::storage::reads::datatypes {

inline constexpr std::string_view kPredicateFile = "predicate.proto";
inline constexpr std::string_view kStorageCommonFile = "storage_common.proto";

// Each registers its file's enums, message types and compressed descriptor once; the
// storage_common.proto step runs the predicate.proto step first.
void RegisterPredicateFile();
void RegisterStorageCommonFile();

}  // namespace rivezara::storage::reads::datatypes

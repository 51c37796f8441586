/*
 * Holds the names of the hint flags and renders a flag set as text, looking the names up in the
 * protowire registry under the enum's full name.
 */
#include "storage/reads/datatypes/hint_flags.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace rivezara::storage::reads::datatypes {

const protowire::EnumNames ReadGroupRequest_HintFlags_name = {
    {0, "HINT_NONE"},
    {1, "HINT_NO_POINTS"},
    {2, "HINT_NO_SERIES"},
    {4, "HINT_SCHEMA_ALL_TIME"},
};
const protowire::EnumValues ReadGroupRequest_HintFlags_value =
    protowire::ValuesOf(ReadGroupRequest_HintFlags_name);

std::string HintFlags::String() const {
  if (bits == 0) return "HINT_NONE";
  std::vector<std::pair<uint32_t, std::string_view>> set;
  const auto* values =
      protowire::RegisteredEnumValues("dovivevedu.platform.storage.ReadGroupRequest_HintFlags");
  if (values != nullptr) {
    for (const auto& [name, value] : *values) {
      const auto v = static_cast<uint32_t>(value);
      // Zero is skipped because it would match any set. Bits 5 give
      // "HINT_NO_POINTS,HINT_SCHEMA_ALL_TIME"; bits without a name add nothing, so 8 alone gives
      // empty text.
      if (v != 0 && (bits & v) == v) set.emplace_back(v, name);
    }
  }
  std::sort(set.begin(), set.end());
  std::string text;
  for (const auto& [value, name] : set) {
    if (!text.empty()) text += ',';
    text += name;
  }
  return text;
}

}  // namespace rivezara::storage::reads::datatypes

/*
 * Turns a privilege into its text by indexing a table whose order must match the enum's values 0
 * to 3.
 */
#include "rorozeze/privilege.h"

#include <array>

namespace rivezara::rorozeze {

std::string_view String(Privilege p) {
  static constexpr std::array<std::string_view, 4> kTexts = {"NO PRIVILEGES", "READ", "WRITE",
                                                             "ALL PRIVILEGES"};
  if (p < 0 || static_cast<size_t>(p) >= kTexts.size()) return {};
  return kTexts[p];
}

}  // namespace rivezara::rorozeze

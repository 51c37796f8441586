/*
 * Checks the text of the four named privileges, and the empty text for values just outside them
 * and at the int32 maximum.
 */
#include "rorozeze/privilege.h"

#include <gtest/gtest.h>

namespace rivezara::rorozeze {
namespace {

TEST(PrivilegeTest, Text) {
  const struct {
    int32_t value;
    std::string_view text;
  } cases[] = {{0, "NO PRIVILEGES"},  {1, "READ"}, {2, "WRITE"},
               {3, "ALL PRIVILEGES"}, {4, ""},     {-1, ""},
               {INT32_MAX, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(String(static_cast<Privilege>(c.value)), c.text) << c.value;
  }
}

}  // namespace
}  // namespace rivezara::rorozeze

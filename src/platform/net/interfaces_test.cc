/*
 * Checks both functions against the running host, so the first test needs an interface that holds
 * 127.0.0.1.
 */
#include "platform/net/interfaces.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

namespace rivezara::net {
namespace {

TEST(InterfacesTest, LoopbackIsListedAndNoAddressIsMulticast) {
  auto addrs = InterfaceAddrs();
  ASSERT_TRUE(addrs.ok()) << addrs.error().Text();
  EXPECT_NE(std::find(addrs->begin(), addrs->end(), "127.0.0.1"), addrs->end());
  for (const auto& a : *addrs) {
    int first = std::stoi(a.substr(0, a.find('.')));
    EXPECT_FALSE(first >= 224 && first <= 239) << a;
  }
}

TEST(InterfacesTest, HostnameIsTheKernelsName) {
  char want[256] = {};
  gethostname(want, sizeof want - 1);
  auto name = Hostname();
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(*name, want);
}

}  // namespace
}  // namespace rivezara::net

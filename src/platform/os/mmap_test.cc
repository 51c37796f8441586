#include "platform/os/mmap.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/os/test_dir.h"

namespace rivezara::os {
namespace {

TEST(MappingTest, MapsWholeOrPrefixAndSeesLaterWrites) {
  TestDir dir;
  ASSERT_TRUE(WriteFile(dir / "f", "0123456789", 0644).ok());
  Result<Mapping> whole = Mapping::Map(dir / "f");
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->data(), "0123456789");
  Result<Mapping> prefix = Mapping::Map(dir / "f", 4);
  EXPECT_EQ(prefix->data(), "0123");

  Result<File> f = File::OpenFile(dir / "f", O_WRONLY, 0);
  ASSERT_TRUE(f->Write("ab").ok());
  EXPECT_EQ(whole->data(), "ab23456789");

  Mapping moved = std::move(*whole);
  EXPECT_EQ(moved.data().size(), 10u);
  EXPECT_TRUE(whole->data().empty());
}

TEST(MappingTest, EmptyAndMissingFiles) {
  TestDir dir;
  ASSERT_TRUE(WriteFile(dir / "empty", "", 0644).ok());
  Result<Mapping> empty = Mapping::Map(dir / "empty", 100);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->data().empty());
  EXPECT_TRUE(IsNotExist(Mapping::Map(dir / "missing").error()));
}

}  // namespace
}  // namespace rivezara::os

#include "pkg/file/file.h"

#include <gtest/gtest.h>

#include "platform/os/file.h"
#include "platform/os/test_dir.h"

namespace rivezara::pkg::file {
namespace {

TEST(SyncDirTest, SyncsAndReportsOpenErrors) {
  os::TestDir dir;
  EXPECT_TRUE(SyncDir(dir.path()).ok());
  Error e = SyncDir(dir / "missing");
  EXPECT_TRUE(os::IsNotExist(e)) << e.Text();
}

TEST(RenameFileTest, ReplacesTheTarget) {
  os::TestDir dir;
  ASSERT_TRUE(os::WriteFile(dir / "a", "new", 0644).ok());
  ASSERT_TRUE(os::WriteFile(dir / "b", "old", 0644).ok());
  ASSERT_TRUE(RenameFile(dir / "a", dir / "b").ok());
  EXPECT_EQ(*os::ReadFile(dir / "b"), "new");
  EXPECT_TRUE(os::IsNotExist(os::Stat(dir / "a").error()));
  EXPECT_FALSE(RenameFile(dir / "a", dir / "b").ok());
}

}  // namespace
}  // namespace rivezara::pkg::file

/*
 * Runs the directory and rename helpers against a real temporary directory, covering success and
 * failure for each.
 */
#include "pkg/file/file.h"

#include <gtest/gtest.h>

#include "platform/os/file.h"
#include "platform/os/test_dir.h"

namespace rivezara::pkg::file {
namespace {

TEST(MkdirAllTest, CreatesParentsAndReportsAFileInTheWay) {
  os::TestDir dir;
  ASSERT_TRUE(MkdirAll(dir / "a/b").ok());
  // The second call finds the whole path in place and must still succeed.
  EXPECT_TRUE(MkdirAll(dir / "a/b").ok());
  EXPECT_TRUE(os::Stat(dir / "a/b")->IsDir());
  ASSERT_TRUE(os::WriteFile(dir / "f", "", 0644).ok());
  // Here f is a regular file, so no directory can be made beneath it.
  EXPECT_FALSE(MkdirAll(dir / "f/c").ok());
}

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
  // The first rename moved the source away, so repeating it has nothing to rename.
  EXPECT_FALSE(RenameFile(dir / "a", dir / "b").ok());
}

}  // namespace
}  // namespace rivezara::pkg::file

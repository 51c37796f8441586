/*
 * Checks the life of an AtomicFile in real temporary directories: commit, abandonment, a failed
 * rename, a missing directory and a temporary name already taken. Each case compares the
 * directory's full listing or the files' contents afterwards, so a leftover temporary or a damaged
 * old file shows up. DirOf is checked on its own with a small table.
 */
#include "platform/os/atomic.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/os/dir.h"
#include "platform/os/test_dir.h"

namespace rivezara::os {
namespace {

// ReadDir sorts, so results can be compared with a list written in order.
std::vector<std::string> Names(const std::string& dir) {
  Result<std::vector<DirEntry>> entries = ReadDir(dir);
  std::vector<std::string> out;
  for (const DirEntry& e : *entries) out.push_back(e.name);
  return out;
}

using Names_ = std::vector<std::string>;

TEST(AtomicFileTest, CommitReplacesTheFileAndLeavesNoTemporary) {
  TestDir dir;
  ASSERT_TRUE(WriteFile(dir / "m", "old", 0644).ok());
  Result<AtomicFile> f = AtomicFile::Create(dir / "m", 0600);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->TempPath(), (dir / "m") + ".tmp");
  ASSERT_TRUE(f->Write("new ").ok());
  ASSERT_TRUE(f->Write("content").ok());
  EXPECT_EQ(*ReadFile(dir / "m"), "old");  // untouched until the commit
  ASSERT_TRUE(f->Commit().ok());
  EXPECT_EQ(*ReadFile(dir / "m"), "new content");
  EXPECT_EQ(Names(dir.path()), Names_{"m"});
  // The commit emptied the object, so a late write is refused instead of reaching the file now in
  // place.
  EXPECT_TRUE(f->Write("late").Is(ErrClosed));
}

TEST(AtomicFileTest, AbandonedWriteRemovesTheTemporary) {
  TestDir dir;
  ASSERT_TRUE(WriteFile(dir / "m", "old", 0644).ok());
  {
    Result<AtomicFile> f = AtomicFile::Create(dir / "m", 0600);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f->Write("partial").ok());
    AtomicFile moved = std::move(*f);  // the moved-from object must not remove anything
  }
  EXPECT_EQ(Names(dir.path()), Names_{"m"});
  EXPECT_EQ(*ReadFile(dir / "m"), "old");
}

TEST(AtomicFileTest, FailedRenameRemovesTheTemporary) {
  TestDir dir;
  // A non-empty directory cannot be replaced by a file.
  ASSERT_EQ(::mkdir((dir / "m").c_str(), 0755), 0);
  // The entry matters: rename must meet a directory that is not empty, and the listing later shows
  // it still standing.
  ASSERT_TRUE(WriteFile(dir / "m/inside", "", 0644).ok());
  Error e = WriteFileAtomic(dir / "m", "data", 0644);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Text().rfind("rename " + (dir / "m") + ".tmp " + (dir / "m") + ": ", 0), 0u)
      << e.Text();
  EXPECT_EQ(Names(dir.path()), Names_{"m"});
}

TEST(AtomicFileTest, CreateFailsInAMissingDirectory) {
  TestDir dir;
  Error e = WriteFileAtomic(dir / "no/m", "data", 0644);
  // The error names the temporary path, the one that was actually opened.
  EXPECT_EQ(e.Text(), "open " + (dir / "no/m.tmp") + ": no such file or directory");
  EXPECT_EQ(SyncDir(dir / "no").Text(), "open " + (dir / "no") + ": no such file or directory");
  EXPECT_TRUE(SyncDir(dir.path()).ok());
}

TEST(AtomicFileTest, TakenTemporaryNameIsRefusedAndLeftAlone) {
  TestDir dir;
  ASSERT_TRUE(WriteFile(dir / "target", "precious", 0644).ok());
  ASSERT_TRUE(WriteFile(dir / "left.tmp", "leftover", 0600).ok());
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link.tmp").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling.tmp").c_str()), 0);
  // Three kinds of obstacle: a regular file, a link to an existing file and a link to nothing.
  // Opening through the links would overwrite "target" or create "nowhere".
  for (const char* name : {"left", "link", "dangling"}) {
    Error e = WriteFileAtomic(dir / name, "data", 0600);
    EXPECT_TRUE(IsExist(e)) << name << ": " << e.Text();
    EXPECT_EQ(e.Text(), "open " + (dir / name) + ".tmp: file exists");
  }
  EXPECT_EQ(*ReadFile(dir / "target"), "precious");
  EXPECT_EQ(*ReadFile(dir / "left.tmp"), "leftover");
  EXPECT_EQ(Names(dir.path()), (Names_{"dangling.tmp", "left.tmp", "link.tmp", "target"}));
  struct stat st;
  // lstat fails when no entry of that name exists, so -1 is the wanted result.
  EXPECT_EQ(::lstat((dir / "nowhere").c_str(), &st), -1) << "nothing created through the link";
}

TEST(DirOfTest, DropsTheLastElement) {
  // "a//c" checks that the whole run of slashes goes, and "/" that the root stays itself.
  for (auto [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"a/b/c", "a/b"}, {"c", "."}, {"/c", "/"}, {"a//c", "a"}, {"/", "/"}}) {
    EXPECT_EQ(DirOf(in), want) << in;
  }
}

}  // namespace
}  // namespace rivezara::os

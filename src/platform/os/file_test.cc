/*
 * Runs the file operations against real files in a fresh TestDir per test and compares results,
 * exact error texts and error causes. The cases cover permissions under different creation masks,
 * reading and writing through one descriptor, limits on reading, removal, and names that are
 * already taken. The last test sets up a FIFO, a device link, a directory and a socket, which a
 * reader of regular files has to turn down without waiting on them.
 */
#include "platform/os/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/atomic.h"
#include "platform/os/test_dir.h"

namespace rivezara::os {
namespace {

// Sets the file-creation mask for one scope.
class Umask {
 public:
  // umask returns the mask it replaces, which the destructor puts back.
  explicit Umask(mode_t m) : old_(::umask(m)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

// The mask drops the file type bits from st_mode and keeps the permission, set-id and sticky bits.
// Stat's result is used unchecked, so the file must exist.
mode_t PermOf(const std::string& path) { return Stat(path)->mode & 07777; }

TEST(FileTest, RequestedPermissionsPassThroughTheCreationMask) {
  struct Case {
    mode_t mask, perm, want;
  };
  TestDir dir;
  int i = 0;
  // The expected mode is perm & ~mask: 0666 under 022 gives 0644, and 0666 under 027 gives 0640. A
  // mask of 0 takes nothing away, so 0600 stays.
  for (Case c :
       {Case{022, 0666, 0644}, Case{077, 0644, 0600}, Case{0, 0600, 0600}, Case{027, 0666, 0640}}) {
    // Lives for one pass of the loop, so the old mask is back before the next case sets its own.
    // The directory was made earlier, outside any of these masks.
    Umask m(c.mask);
    std::string base = dir / std::to_string(i++);
    ASSERT_TRUE(File::Create(base + ".create", c.perm).ok());
    ASSERT_TRUE(WriteFile(base + ".write", "x", c.perm).ok());
    // The atomic writer has to end up with the same permissions as the plain one.
    ASSERT_TRUE(WriteFileAtomic(base + ".atomic", "x", c.perm).ok());
    for (const char* suffix : {".create", ".write", ".atomic"}) {
      EXPECT_EQ(PermOf(base + suffix), c.want) << std::oct << c.mask << " " << suffix;
    }
  }
}

TEST(FileTest, ErrorsNameOperationAndPath) {
  TestDir dir;
  std::string missing = dir / "missing";
  Error open = File::Open(missing).error();
  EXPECT_EQ(open.Text(), "open " + missing + ": no such file or directory");
  EXPECT_TRUE(IsNotExist(open));
  Error stat = Stat(missing).error();
  EXPECT_EQ(stat.Text(), "stat " + missing + ": no such file or directory");
  EXPECT_TRUE(IsNotExist(stat));
  EXPECT_EQ(Remove(missing).Text(), "remove " + missing + ": no such file or directory");
  EXPECT_EQ(Rename(missing, dir / "b").Text(),
            "rename " + missing + " " + (dir / "b") + ": no such file or directory");
  // A directory can be opened read-only; it is the first read that fails. That is why the text
  // says "read" and not "open", and why the error is not IsNotExist.
  EXPECT_EQ(ReadFile(dir.path()).error().Text(), "read " + dir.path() + ": is a directory");
  EXPECT_FALSE(IsNotExist(ReadFile(dir.path()).error()));
}

TEST(FileTest, SeekReadWriteTruncateStat) {
  TestDir dir;
  Result<File> f = File::Create(dir / "f", 0600);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f->Write("hello world").ok());
  // The write left the offset at 11, the end of the file. From 6 there are 5 bytes left, "world",
  // and the read after that gets 0 for the end.
  EXPECT_EQ(*f->Seek(6, SEEK_SET), 6);
  char buf[16];
  EXPECT_EQ(*f->Read(buf), 5u);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(*f->Read(buf), 0u);
  // Cuts the file to "hello"; the read after closing, by path, finds just that.
  ASSERT_TRUE(f->Truncate(5).ok());
  Result<FileInfo> info = f->Stat();
  EXPECT_EQ(info->name, "f");
  EXPECT_EQ(info->size, 5);
  EXPECT_FALSE(info->IsDir());
  EXPECT_TRUE(Stat(dir.path())->IsDir());
  ASSERT_TRUE(f->Sync().ok());
  ASSERT_TRUE(f->Close().ok());

  Error e = f->Read(buf).error();
  EXPECT_TRUE(e.Is(ErrClosed));
  EXPECT_EQ(e.Text(), "read " + (dir / "f") + ": file already closed");
  // A second Close reports ErrClosed and does not close the descriptor number again, which by then
  // could belong to another file.
  EXPECT_TRUE(f->Close().Is(ErrClosed));
  EXPECT_EQ(*ReadFile(dir / "f"), "hello");
}

TEST(FileTest, ReadFileWithALimitRefusesALongerFileByItsPath) {
  TestDir dir;
  ASSERT_TRUE(WriteFile(dir / "f", "12345", 0644).ok());
  // A file of exactly the limit passes; with one byte less allowed, the same file is refused and
  // not cut short.
  EXPECT_EQ(*ReadFile(dir / "f", 5), "12345");
  EXPECT_EQ(ReadFile(dir / "f", 4).error().Text(), "read " + (dir / "f") + ": larger than 4 bytes");
  EXPECT_TRUE(IsNotExist(ReadFile(dir / "missing", 4).error()));
}

TEST(FileTest, WriteFileTruncatesAndRemoveTakesFilesAndEmptyDirectories) {
  TestDir dir;
  ASSERT_TRUE(WriteFile(dir / "f", "a longer text", 0644).ok());
  ASSERT_TRUE(WriteFile(dir / "f", "short", 0644).ok());
  EXPECT_EQ(*ReadFile(dir / "f"), "short");
  ASSERT_TRUE(Rename(dir / "f", dir / "g").ok());
  EXPECT_TRUE(Remove(dir / "g").ok());
  ASSERT_EQ(::mkdir((dir / "d").c_str(), 0755), 0);
  // The entry inside makes rmdir fail, so Remove must report rmdir's cause and not unlink's. Once
  // it is gone, the same call succeeds.
  ASSERT_TRUE(WriteFile(dir / "d/x", "", 0644).ok());
  EXPECT_EQ(Remove(dir / "d").Text(), "remove " + (dir / "d") + ": directory not empty");
  ASSERT_TRUE(Remove(dir / "d/x").ok());
  EXPECT_TRUE(Remove(dir / "d").ok());
}

TEST(FileTest, CreateNewRefusesEveryTakenName) {
  TestDir dir;
  ASSERT_TRUE(WriteFile(dir / "f", "kept", 0644).ok());
  ASSERT_EQ(::symlink((dir / "f").c_str(), (dir / "link").c_str()), 0);
  for (const char* name : {"f", "link"}) {
    Error e = File::CreateNew(dir / name, 0600).error();
    EXPECT_TRUE(IsExist(e)) << e.Text();
    EXPECT_FALSE(IsNotExist(e));
  }
  // Neither attempt may have truncated the file, whether by its own name or through the link.
  EXPECT_EQ(*ReadFile(dir / "f"), "kept");
  EXPECT_TRUE(File::CreateNew(dir / "new", 0600).ok());
}

// What a backup directory may hold besides files: none of it may hang or exhaust a reader.
TEST(FileTest, OpenRegularRefusesWhatIsNotARegularFile) {
  TestDir dir;
  // Nobody opens this FIFO for writing, so a blocking open in OpenRegular would hang the test
  // here.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // /dev/zero never ends, so reading it whole would never return.
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "fifo").c_str(), (dir / "to-fifo").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "d").c_str(), 0755), 0);
  // A socket cannot be opened at all (ENXIO): it is refused in the same words.
  ASSERT_EQ(MakeSocketFile(dir / "sock"), 0);
  ASSERT_EQ(::symlink((dir / "sock").c_str(), (dir / "to-sock").c_str()), 0);
  for (const char* name : {"fifo", "zero", "to-fifo", "d", "sock", "to-sock"}) {
    const std::string path = dir / name;
    Error open = File::OpenRegular(path).error();
    EXPECT_TRUE(open.Is(ErrNotRegular)) << name << ": " << open.Text();
    EXPECT_EQ(open.Text(), "open " + path + ": not a regular file");
    EXPECT_TRUE(ReadRegularFile(path).error().Is(ErrNotRegular)) << name;
  }
  // A missing path keeps its own cause and is not reported as "not a regular file".
  EXPECT_TRUE(IsNotExist(File::OpenRegular(dir / "missing").error()));

  // A link to a regular file is followed, as cp and tar do.
  ASSERT_TRUE(WriteFile(dir / "real", "content", 0600).ok());
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "to-real").c_str()), 0);
  EXPECT_EQ(*ReadRegularFile(dir / "to-real"), "content");
  Result<File> f = File::OpenRegular(dir / "to-real");
  ASSERT_TRUE(f.ok());
  // O_NONBLOCK serves only the opening; the file handed out must no longer carry it.
  EXPECT_EQ(::fcntl(f->Fd(), F_GETFL) & O_NONBLOCK, 0);
}

}  // namespace
}  // namespace rivezara::os

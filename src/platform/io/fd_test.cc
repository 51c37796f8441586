/*
 * Checks the descriptor streams against a real pipe, and the error texts against a descriptor that
 * cannot be open.
 */
#include "platform/io/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace rivezara::io {
namespace {

TEST(FdTest, WritesAndReadsThroughAPipe) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  FdWriter w(p[1], "pipe");
  ASSERT_TRUE(w.Write("hello").ok());
  ::close(p[1]);
  FdReader r(p[0], "pipe");
  char buf[16];
  EXPECT_EQ(*r.Read(buf), 5u);
  EXPECT_EQ(std::string(buf, 5), "hello");
  // The write end is closed by now, so the drained pipe reports its end instead of blocking.
  EXPECT_EQ(*r.Read(buf), 0u);
  ::close(p[0]);
}

TEST(FdTest, FailuresNameTheOperationAndPath) {
  // Descriptor -1 is never valid, so read(2) fails with EBADF.
  FdReader r(-1, "/dev/stdin");
  char buf[1];
  Result<size_t> n = r.Read(buf);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().Text(), "read /dev/stdin: bad file descriptor");
  ASSERT_NE(n.error().As<SysErrno>(), nullptr);
  EXPECT_EQ(n.error().As<SysErrno>()->code, EBADF);
  EXPECT_EQ(PathError("open", "/x/y", ENOENT).Text(), "open /x/y: no such file or directory");
}

}  // namespace
}  // namespace rivezara::io

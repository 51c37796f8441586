/*
 * Checks the copy helpers, ReadAll and CountingWriter against sources and sinks that split, cut
 * short or refuse data. Small chunks force several passes through the read loops, kBroken shows
 * that a stream's own failure comes back unchanged, and the public fields of the test streams show
 * how much was really taken.
 */
#include "platform/io/copy.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/io/adapters.h"
#include "platform/io/test_streams.h"

namespace rivezara::io {
namespace {

// The repeating a to z makes a lost, doubled or swapped chunk visible in a comparison, since
// chunks of 777 bytes do not line up with the 26-letter period.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(CopyTest, CopiesEverythingAcrossManyReads) {
  std::string data = Pattern(100000);
  ChunkReader src(data, 777);
  StringWriter dst;
  Result<int64_t> n = Copy(dst, src);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 100000);
  EXPECT_EQ(dst.str(), data);
}

TEST(CopyTest, ReportsReadAndWriteFailures) {
  ChunkReader failing("abc", 2, kBroken);
  StringWriter dst;
  EXPECT_TRUE(Copy(dst, failing).error().Is(kBroken));
  StringReader src("abcdef");
  // The six bytes pass the budget of 3 however the copy splits them.
  FailingWriter full(3);
  EXPECT_TRUE(Copy(full, src).error().Is(kBroken));
}

TEST(CopyNTest, CopiesExactlyNAndLeavesTheRest) {
  std::string data = Pattern(70000);
  StringReader src(data);
  StringWriter dst;
  // 65537 is two full 32 KiB buffers and one byte, so the last read must ask for 1 byte only, or
  // src would lose bytes beyond n.
  ASSERT_TRUE(CopyN(dst, src, 65537).ok());
  EXPECT_EQ(dst.str(), data.substr(0, 65537));
  EXPECT_EQ(src.Remaining(), 70000u - 65537u);
  EXPECT_TRUE(CopyN(dst, src, 0).ok());
}

TEST(CopyNTest, ShortSourceGivesEOF) {
  StringReader src("abc");
  StringWriter dst;
  EXPECT_TRUE(CopyN(dst, src, 4).Is(ErrEOF));
  EXPECT_EQ(dst.str(), "abc");
}

TEST(ReadFullTest, DistinguishesCleanEndFromPartialRead) {
  struct Case {
    std::string data;
    size_t want;
    Error expect;
  };
  for (const Case& c :
       {Case{"abcdef", 4, Error()}, Case{"", 4, ErrEOF}, Case{"ab", 4, ErrUnexpectedEOF}}) {
    ChunkReader src(c.data, 1);
    std::string buf(c.want, '\0');
    Error e = ReadFull(src, buf);
    EXPECT_EQ(e, c.expect) << c.data;
    if (!e) {
      EXPECT_EQ(buf, c.data.substr(0, c.want));
    }
  }
}

TEST(ReadAllTest, TakesASourceUpToTheLimitAcrossManyReads) {
  const std::string data = Pattern(100000);
  ChunkReader src(data, 777);
  // A source exactly as long as the limit passes: the last read asks for one byte more and meets
  // the end instead.
  EXPECT_EQ(*ReadAll(src, data.size(), "src"), data);
  StringReader empty("");
  EXPECT_EQ(*ReadAll(empty, 0, "empty"), "");
  ChunkReader failing("abc", 2, kBroken);
  EXPECT_TRUE(ReadAll(failing, 10, "src").error().Is(kBroken));
}

TEST(ReadAllTest, RefusesALongerSourceAfterOneByteMore) {
  struct Case {
    size_t size, limit;
    std::string err;
  } cases[] = {
      {11, 10, "read src: larger than 10 bytes"},
      {4097, 4096, "read src: larger than 4 KiB"},
      {100000, 3 << 20, ""},
  };
  for (const Case& c : cases) {
    ChunkReader src(Pattern(c.size), 1000);
    // An empty err stands for success.
    EXPECT_EQ(ReadAll(src, c.limit, "src").error().Text(), c.err) << c.limit;
  }
  ZeroReader zeros;
  EXPECT_EQ(ReadAll(zeros, MaxDocumentBytes, "/dev/zero").error().Text(),
            "read /dev/zero: larger than 64 MiB");
  // The byte after the limit is what proves the source too long, and nothing is read past it.
  EXPECT_EQ(zeros.handed, MaxDocumentBytes + 1);
}

TEST(CountingWriterTest, CountsOnlyAcceptedWrites) {
  FailingWriter inner(5);
  CountingWriter w(inner);
  ASSERT_TRUE(w.Write("abc").ok());
  ASSERT_TRUE(w.Write("").ok());
  EXPECT_TRUE(w.Write("defg").Is(kBroken));
  EXPECT_EQ(w.Total, 3);
}

TEST(CountingWriterTest, CountsWhatAFailedWriteGotIn) {
  ShortWriter sink(5);
  CountingWriter inner(sink);
  // Without the cast, the argument would match CountingWriter's copy constructor, and outer would
  // not wrap inner.
  CountingWriter outer(static_cast<Writer&>(inner));  // counts pass through unchanged
  struct Step {
    std::string_view data;
    size_t n;
    bool fails;
  };
  int64_t total = 0;
  // Of the budget of 5, "abc" takes 3, "defg" gets 2 bytes in and "h" none.
  for (const Step& s : {Step{"abc", 3, false}, Step{"defg", 2, true}, Step{"h", 0, true}}) {
    Written w = outer.WriteCounted(s.data);
    total += static_cast<int64_t>(w.n);
    EXPECT_EQ(w.n, s.n) << s.data;
    EXPECT_EQ(w.err.Is(kBroken), s.fails) << s.data;
    EXPECT_EQ(inner.Total, total);
    EXPECT_EQ(outer.Total, total);
  }
  EXPECT_TRUE(outer.Write("i").Is(kBroken));
  EXPECT_EQ(outer.Total, 5);
  EXPECT_EQ(sink.got, "abcde");
}

}  // namespace
}  // namespace rivezara::io

#include "platform/io/bufio.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/io/adapters.h"
#include "platform/io/test_streams.h"

namespace rivezara::io {
namespace {

TEST(BufferedReaderTest, ReadStringSplitsLinesAcrossRefills) {
  ChunkReader src("yes\nno\nlast", 2);
  BufferedReader r(src, 4);
  std::string line;
  EXPECT_TRUE(r.ReadString('\n', line).ok());
  EXPECT_EQ(line, "yes\n");
  line.clear();
  EXPECT_TRUE(r.ReadString('\n', line).ok());
  EXPECT_EQ(line, "no\n");
  line.clear();
  // The stream ends without a line feed: the partial line is kept beside ErrEOF.
  EXPECT_TRUE(r.ReadString('\n', line).Is(ErrEOF));
  EXPECT_EQ(line, "last");
  line.clear();
  EXPECT_TRUE(r.ReadString('\n', line).Is(ErrEOF));
  EXPECT_EQ(line, "");
}

TEST(BufferedReaderTest, ReadFailureKeepsWhatWasReadAndIsReportedOnce) {
  ChunkReader src("ab", 1, kBroken);
  BufferedReader r(src);
  std::string line;
  EXPECT_TRUE(r.ReadString('\n', line).Is(kBroken));
  EXPECT_EQ(line, "ab");
}

TEST(BufferedReaderTest, ReadStringTakesNoMoreThanItsLimit) {
  ChunkReader src("abc\nabcdefgh\n", 3);
  BufferedReader r(src, 4);
  std::string line;
  // A delimiter at the limit is still in the line.
  EXPECT_TRUE(r.ReadString('\n', line, 4).ok());
  EXPECT_EQ(line, "abc\n");
  line.clear();
  EXPECT_TRUE(r.ReadString('\n', line, 5).Is(ErrLineTooLong));
  EXPECT_EQ(line, "abcde");
  // The rest of the line was left unread.
  line.clear();
  EXPECT_TRUE(r.ReadString('\n', line).ok());
  EXPECT_EQ(line, "fgh\n");
}

TEST(BufferedReaderTest, ReadByteAndReadServeBufferedBytesBeforeTheInnerReader) {
  ChunkReader src("0123456789", 10);
  BufferedReader r(src, 4);
  ASSERT_EQ(*r.ReadByte(), '0');
  EXPECT_EQ(r.Buffered(), 3u);
  char big[16];
  // The buffered rest comes first, even though the request is larger than the buffer.
  EXPECT_EQ(*r.Read(big), 3u);
  EXPECT_EQ(std::string(big, 3), "123");
  // With the buffer empty a large read goes straight to the inner reader.
  EXPECT_EQ(*r.Read(big), 6u);
  EXPECT_EQ(std::string(big, 6), "456789");
  EXPECT_EQ(*r.Read(big), 0u);
  EXPECT_TRUE(r.ReadByte().error().Is(ErrEOF));
}

TEST(BufferedReaderTest, UsesItsBufferSize) {
  ChunkReader src(std::string(10000, 'x'), 100000);
  BufferedReader r(src);
  ASSERT_TRUE(r.ReadByte().ok());
  EXPECT_EQ(r.Buffered(), kDefaultBufferSize - 1);
}

TEST(BufferedWriterTest, HoldsBytesUntilFullOrFlushed) {
  StringWriter sink;
  BufferedWriter w(sink, 4);
  ASSERT_TRUE(w.Write("ab").ok());
  EXPECT_EQ(sink.str(), "");
  ASSERT_TRUE(w.Write("cdef").ok());
  EXPECT_EQ(sink.str(), "abcd");
  EXPECT_EQ(w.Buffered(), 2u);
  ASSERT_TRUE(w.Write("0123456789").ok());  // larger than the buffer
  ASSERT_TRUE(w.Flush().ok());
  EXPECT_EQ(sink.str(), "abcdef0123456789");
  EXPECT_EQ(w.Buffered(), 0u);
}

TEST(BufferedWriterTest, FirstFailureSticks) {
  FailingWriter sink(4);
  BufferedWriter w(sink, 4);
  ASSERT_TRUE(w.Write("abcd").ok());
  EXPECT_TRUE(w.Write("efgh").Is(kBroken));
  EXPECT_TRUE(w.Write("i").Is(kBroken));
  EXPECT_TRUE(w.Flush().Is(kBroken));
  EXPECT_EQ(sink.got, "abcd");
  EXPECT_EQ(sink.writes, 2);
}

}  // namespace
}  // namespace rivezara::io

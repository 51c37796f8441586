/*
 * Maps small files from a TestDir and compares the bytes seen through the mapping with what was
 * written before and after mapping. Lengths shorter than the file, equal to it and far past its
 * end are covered, as are empty and missing files.
 */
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

  // Opened without O_TRUNC: the two bytes replace the first two in place and the size stays 10.
  Result<File> f = File::OpenFile(dir / "f", O_WRONLY, 0);
  ASSERT_TRUE(f->Write("ab").ok());
  EXPECT_EQ(whole->data(), "ab23456789");

  Mapping moved = std::move(*whole);
  EXPECT_EQ(moved.data().size(), 10u);
  // The moved-from mapping must hold nothing, or both objects would unmap the same range.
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

TEST(MappingTest, LongerThanTheFileReadsZerosPastItsEnd) {
  TestDir dir;
  ASSERT_TRUE(WriteFile(dir / "f", "abc", 0644).ok());
  constexpr int64_t kSize = 5 * 65536 + 7;  // several pages past the file, not page-aligned
  Result<Mapping> m = Mapping::Map(dir / "f", kSize);
  ASSERT_TRUE(m.ok()) << m.error().Text();
  std::string_view d = m->data();
  ASSERT_EQ(d.size(), static_cast<size_t>(kSize));
  EXPECT_EQ(d.substr(0, 3), "abc");
  EXPECT_EQ(d.find_first_not_of('\0', 3), std::string_view::npos);

  // A write within the file's last page shows through the mapping.
  Result<File> f = File::OpenFile(dir / "f", O_WRONLY | O_APPEND, 0);
  // O_APPEND puts "de" right after "abc", inside the page already mapped, so `d` shows it without
  // mapping again.
  ASSERT_TRUE(f->Write("de").ok());
  EXPECT_EQ(d.substr(0, 6), std::string_view("abcde\0", 6));

  EXPECT_TRUE(m->Unmap().ok());
  EXPECT_TRUE(m->data().empty());
  // A second Unmap finds nothing to release and is no error.
  EXPECT_TRUE(m->Unmap().ok());
}

}  // namespace
}  // namespace rivezara::os

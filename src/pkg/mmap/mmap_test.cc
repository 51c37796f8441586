/*
 * Maps small files in a temporary directory to check whole-file, oversized, empty and missing
 * cases.
 */
#include "pkg/mmap/mmap.h"

#include <gtest/gtest.h>

#include "platform/os/file.h"
#include "platform/os/test_dir.h"

namespace rivezara::pkg::mmap {
namespace {

TEST(MapTest, WholeFilePastItsEndAndEmpty) {
  os::TestDir dir;
  ASSERT_TRUE(os::WriteFile(dir / "f", "SSEG\x01", 0644).ok());
  errors::Result<Mapping> whole = Map(dir / "f", 0);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->data(), "SSEG\x01");

  errors::Result<Mapping> big = Map(dir / "f", 4194304);
  ASSERT_TRUE(big.ok());
  ASSERT_EQ(big->data().size(), 4194304u);
  // The file holds 5 bytes, so offsets 5 to 4194303 lie past its end and must read as zero.
  EXPECT_EQ(big->data().find_first_not_of('\0', 5), std::string_view::npos);
  EXPECT_TRUE(Unmap(*big).ok());

  ASSERT_TRUE(os::WriteFile(dir / "empty", "", 0644).ok());
  errors::Result<Mapping> empty = Map(dir / "empty", 4096);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->data().empty());
  EXPECT_TRUE(os::IsNotExist(Map(dir / "missing", 0).error()));
}

}  // namespace
}  // namespace rivezara::pkg::mmap

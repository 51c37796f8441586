/*
 * Checks that a table built from a map has sorted columns with matching cells, and that rows are
 * stored as given, whatever their width.
 */
#include "monitor/diagnostics/diagnostics.h"

#include <gtest/gtest.h>

namespace rivezara::monitor::diagnostics {
namespace {

TEST(DiagnosticsTest, RowFromMapSortsColumns) {
  Diagnostics d = RowFromMap({{"b", int64_t{2}}, {"a", int64_t{1}}});
  EXPECT_EQ(d.Columns, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(d.Rows.size(), 1u);
  EXPECT_EQ(d.Rows[0], (Row{int64_t{1}, int64_t{2}}));
}

TEST(DiagnosticsTest, EmptyMapGivesOneEmptyRow) {
  // No entries still means one row, so readers see an empty row rather than none.
  Diagnostics d = RowFromMap({});
  EXPECT_TRUE(d.Columns.empty());
  ASSERT_EQ(d.Rows.size(), 1u);
  EXPECT_TRUE(d.Rows[0].empty());
}

TEST(DiagnosticsTest, AddRowKeepsOrderAndDoesNotCheckWidth) {
  Diagnostics d = NewDiagnostics({"x"});
  d.AddRow({std::string("a"), true});
  // One column, yet rows of two and zero cells are both kept.
  d.AddRow({});
  ASSERT_EQ(d.Rows.size(), 2u);
  EXPECT_EQ(d.Rows[0].size(), 2u);
}

}  // namespace
}  // namespace rivezara::monitor::diagnostics

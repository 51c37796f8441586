// A small table through which a settings section reports its values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace rivezara::monitor::diagnostics {

// A duration is reported as its count of nanoseconds under its own alternative so that
// readers can print it in the duration text form.
struct DurationValue {
  int64_t nanoseconds = 0;
  bool operator==(const DurationValue&) const = default;
};

using Value = std::variant<std::string, int64_t, double, bool, DurationValue>;
using Row = std::vector<Value>;

struct Diagnostics {
  std::vector<std::string> Columns;
  std::vector<Row> Rows;

  // Appends a row as given; its length is not compared with the columns.
  void AddRow(Row row) { Rows.push_back(std::move(row)); }
};

Diagnostics NewDiagnostics(std::vector<std::string> columns);

// One row whose columns are the map's keys in ascending byte order.
Diagnostics RowFromMap(const std::map<std::string, Value>& values);

}  // namespace rivezara::monitor::diagnostics

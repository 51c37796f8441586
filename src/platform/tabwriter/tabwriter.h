// A writer that aligns tab-separated cells into columns.
//
// Text is buffered until Flush (or a line without a tab, which cannot change the layout of
// what follows). A tab (or vertical tab) ends a cell; the text after a line's last tab is
// not part of any column and is written unchanged. A column is formed by the consecutive
// lines that have a cell in it, within the run of lines of the column to its left, so lines
// without tabs end a block of columns and blocks are aligned separately. A column is as wide
// as its widest cell plus the padding, and at least the minimum width; cells are left-
// aligned. With the blank (or any character but tab) as padding character a cell is filled
// to the column width with it; with the tab, the width is rounded up to a multiple of the
// tab width and filled with tabs. Widths count characters (UTF-8), not bytes. A form feed
// ends a line and the layout, as a flush does.
//
// What a layout makes leaves for `out` in writes of about 64 KiB, not a write a cell, and
// all of it before the Write or Flush that laid it out returns: so `out` can be unbuffered
// (a terminal, a pipe a script reads) and still get few writes, and anything written to it
// or to another stream after that call comes after the table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/fmt/fmt.h"
#include "platform/io/io.h"

namespace rivezara::tabwriter {

using errors::Error;

class Writer : public io::Writer {
 public:
  Writer(io::Writer& out, int minwidth, int tabwidth, int padding, char padchar);

  Error Write(std::string_view text) override;
  // Writes out what is buffered; the first write failure of `out` stays the result of every
  // later Write and Flush.
  Error Flush();

 private:
  struct Cell {
    size_t size = 0;  // bytes
    int width = 0;    // characters
  };

  void TerminateCell();
  void FlushLines();
  size_t Format(size_t pos, size_t line0, size_t line1);
  size_t WriteLines(size_t pos, size_t line0, size_t line1);
  void WritePadding(int textw, int cellw);
  void Out(std::string_view s);
  void Pad(int n, char c);  // n times c
  void Send();
  void Reset();

  static constexpr size_t kBlock = 64 << 10;  // what is gathered before a write of `out`

  io::Writer& out_;
  int minwidth_, tabwidth_, padding_;
  char padchar_;
  std::string buf_;                       // text of the buffered cells
  size_t pos_ = 0;                        // start of the text of the cell being written
  Cell cell_;                             // the cell being written
  std::vector<std::vector<Cell>> lines_;  // the last one is being written
  std::vector<int> widths_;               // of the columns being formatted
  std::string pending_;                   // laid out, not yet written to `out`
  Error err_;
};

namespace internal {
// Appends `cell` escaped as fmt::EscapeControls writes it.
void AppendCell(std::string& line, std::string_view cell);
}  // namespace internal

// One line of cells for a Writer: the cells' default forms (fmt::V) separated by tabs and
// ended by a line feed. Each cell is escaped as fmt::EscapeControls does, so that a tab,
// line feed or form feed of a value from outside cannot make cells or lines of its own;
// ordinary text and numbers come out unchanged.
template <class... Cells>
std::string Row(const Cells&... cells) {
  std::string line;
  bool first = true;
  ((line += first ? "" : "\t", first = false, internal::AppendCell(line, fmt::V(cells))), ...);
  line += '\n';
  return line;
}

}  // namespace rivezara::tabwriter

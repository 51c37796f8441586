#include "platform/tabwriter/tabwriter.h"

#include "platform/fmt/escape.h"
#include "platform/fmt/utf8.h"

namespace rivezara::tabwriter {

Writer::Writer(io::Writer& out, int minwidth, int tabwidth, int padding, char padchar)
    : out_(out), minwidth_(minwidth), tabwidth_(tabwidth), padding_(padding), padchar_(padchar) {
  Reset();
}

void Writer::Reset() {
  buf_.clear();
  pos_ = 0;
  cell_ = Cell();
  lines_.assign(1, {});
  widths_.clear();
}

void Writer::Out(std::string_view s) {
  if (err_) return;
  pending_.append(s);
  if (pending_.size() >= kBlock) Send();
}

void Writer::Pad(int n, char c) {
  if (err_ || n <= 0) return;
  pending_.append(static_cast<size_t>(n), c);
  if (pending_.size() >= kBlock) Send();
}

void Writer::Send() {
  if (!err_ && !pending_.empty()) err_ = out_.Write(pending_);
  pending_.clear();
}

void Writer::WritePadding(int textw, int cellw) {
  if (padchar_ == '\t') {
    if (tabwidth_ == 0) return;  // tabs without width cannot pad
    cellw = (cellw + tabwidth_ - 1) / tabwidth_ * tabwidth_;
    const int tabs = (cellw - textw + tabwidth_ - 1) / tabwidth_;
    Pad(tabs, '\t');
    return;
  }
  Pad(cellw - textw, padchar_);
}

size_t Writer::WriteLines(size_t pos, size_t line0, size_t line1) {
  for (size_t i = line0; i < line1; ++i) {
    const std::vector<Cell>& line = lines_[i];
    for (size_t j = 0; j < line.size(); ++j) {
      const Cell& c = line[j];
      Out(std::string_view(buf_).substr(pos, c.size));
      pos += c.size;
      if (j < widths_.size()) WritePadding(c.width, widths_[j]);
    }
    if (i + 1 == lines_.size()) {
      // The line being written has no line feed yet: only its unfinished cell remains.
      Out(std::string_view(buf_).substr(pos, cell_.size));
      pos += cell_.size;
    } else {
      Out("\n");
    }
  }
  return pos;
}

// Lays out the column widths_.size() of lines [line0, line1) and, recursively, the columns
// to its right, block by block.
size_t Writer::Format(size_t pos, size_t line0, size_t line1) {
  const size_t column = widths_.size();
  for (size_t current = line0; current < line1; ++current) {
    // The last cell of a line ends with its line feed and belongs to no column.
    if (column + 1 >= lines_[current].size()) continue;
    pos = WriteLines(pos, line0, current);
    line0 = current;
    int width = minwidth_;
    for (; current < line1 && column + 1 < lines_[current].size(); ++current) {
      width = std::max(width, lines_[current][column].width + padding_);
    }
    widths_.push_back(width);
    pos = Format(pos, line0, current);
    widths_.pop_back();
    line0 = current;
    if (current == line1) break;
  }
  return WriteLines(pos, line0, line1);
}

void Writer::TerminateCell() {
  cell_.size = buf_.size() - pos_;
  cell_.width = static_cast<int>(fmt::RuneCount(std::string_view(buf_).substr(pos_)));
  lines_.back().push_back(cell_);
  pos_ = buf_.size();
  cell_ = Cell();
}

void Writer::FlushLines() {
  if (buf_.size() > pos_) TerminateCell();
  Format(0, 0, lines_.size());
  Send();
  Reset();
}

Error Writer::Write(std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch != '\t' && ch != '\v' && ch != '\n' && ch != '\f') continue;
    buf_.append(text.substr(start, i - start));
    start = i + 1;
    TerminateCell();
    if (ch == '\n' || ch == '\f') {
      const size_t cells = lines_.back().size();
      lines_.emplace_back();
      // A line of one cell adds no column, so what is buffered is laid out already; a form
      // feed always ends the layout.
      if (ch == '\f' || cells == 1) FlushLines();
    }
  }
  buf_.append(text.substr(start));
  return err_;
}

Error Writer::Flush() {
  FlushLines();
  return err_;
}

namespace internal {
void AppendCell(std::string& line, std::string_view cell) {
  fmt::AppendEscaped(line, cell, fmt::QuoteEscapes::kKeep);
}
}  // namespace internal

}  // namespace rivezara::tabwriter

// Backslash escapes that keep a text on one line and free of terminal codes: the form of
// texts in log entries, and of a node's words on the tool's own lines (table cells, result
// lines, prompts, the last line of a failed run).
#pragma once

#include <string>
#include <string_view>

namespace rivezara::fmt {

// Whether '"' and '\' are escaped too, as a text between double quotes needs.
enum class QuoteEscapes { kKeep, kEscape };

// Whether `r` is a control character: C0 (below U+0020), DEL (U+007F) or C1 (U+0080 to
// U+009F). A terminal may act on any of them: U+009B opens a control sequence as ESC [
// does, and U+0085 breaks the line.
bool IsControl(char32_t r);

// Appends `s` with \n, \r and \t for those characters, \u00XX (two lower-case hex digits)
// for the other controls (see IsControl), and \ufffd for each byte that is not valid UTF-8;
// every other character is written as it is. Ordinary text comes out unchanged.
void AppendEscaped(std::string& out, std::string_view s, QuoteEscapes quotes);

// `s` as AppendEscaped writes it, quotes and backslashes kept: the form in which the tool
// prints a value a node sent inside a line of its own.
std::string EscapeControls(std::string_view s);

}  // namespace rivezara::fmt

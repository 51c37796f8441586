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

// Whether `r` is a line or paragraph separator (U+2028, U+2029) or a bidirectional
// formatting character (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069). A
// terminal that honours them breaks the line, or shows the text around them in another
// order: an address could read as another one. The printable characters of every script,
// right-to-left ones included, are not among them.
bool IsLayoutControl(char32_t r);

// Appends `s` with \n, \r and \t for those characters, \uXXXX (four lower-case hex digits,
// \u00XX for a control) for the other controls and for the layout controls (see IsControl
// and IsLayoutControl), and \ufffd for each byte that is not valid UTF-8; every other
// character is written as it is. Ordinary text comes out unchanged.
void AppendEscaped(std::string& out, std::string_view s, QuoteEscapes quotes);

// `s` as AppendEscaped writes it, quotes and backslashes kept: the form in which the tool
// prints a value a node sent inside a line of its own.
std::string EscapeControls(std::string_view s);

}  // namespace rivezara::fmt

// Backslash escapes that keep a text on one line and free of terminal codes: the form of
// texts in log entries, and of a node's words on the tool's own lines.
#pragma once

#include <string>
#include <string_view>

namespace rivezara::fmt {

// Whether '"' and '\' are escaped too, as a text between double quotes needs.
enum class QuoteEscapes { kKeep, kEscape };

// Appends `s` with \n, \r and \t for those characters, \u00XX (two lower-case hex digits)
// for the other C0 controls, and \ufffd for each byte that is not valid UTF-8; valid
// UTF-8 beyond ASCII, DEL and every other byte are written as they are.
void AppendEscaped(std::string& out, std::string_view s, QuoteEscapes quotes);

// `s` as AppendEscaped writes it, quotes and backslashes kept.
std::string EscapeControls(std::string_view s);

}  // namespace rivezara::fmt

// Quoting of names and strings in printed query text, and the date forms of strings.
//
// Every printer of the syntax tree writes names with QuoteIdent and strings with
// QuoteString, so that what it prints is read back by the parser as the same name or text.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace rivezara::rorozeze {

// Whether a bare identifier of this text would not read back as that identifier: a keyword
// in any case (also "and", "or", "true", "false"), a first character other than a letter or
// "_", or a later one other than a letter, digit or "_" (ASCII only). False for "".
bool IdentNeedsQuotes(std::string_view s);

// The segments joined by ".". A segment is double-quoted when it needs quotes, when it is
// not the last and not empty, or when it is the first or the last and empty; in every
// segment newline, backslash and double quote are escaped. So db, rp, m give "db"."rp".m;
// db, "", m give "db"..m; a single m gives m and a single "" gives "".
std::string QuoteIdent(std::span<const std::string_view> segments);
std::string QuoteIdent(std::initializer_list<std::string_view> segments);
void AppendQuoteIdent(std::string& out, std::span<const std::string_view> segments);
// One segment.
void AppendQuoteIdent(std::string& out, std::string_view name);

// The text in single quotes, with newline, backslash and single quote escaped.
std::string QuoteString(std::string_view s);
void AppendQuoteString(std::string& out, std::string_view s);

// A whole text of the form dddd-dd-dd (ASCII digits).
bool IsDateString(std::string_view s);
// Such a date at the start of the text, followed by at least one more character.
bool IsDateTimeString(std::string_view s);

}  // namespace rivezara::rorozeze

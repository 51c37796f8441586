// Text forms of values: quoting ("%q"), the default form ("%v"), single characters ("%c")
// and floating-point numbers, as helpers that return text to pass through libfmt.
//
//   errors::Errorf("invalid value {} for flag -{}: {}", fmt::Quote(v), name, fmt::V(err));
#pragma once

#include <fmt/format.h>

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/errors/errors.h"

namespace rivezara::fmt {

// libfmt's names, so that `fmt::format` and its siblings keep meaning libfmt inside
// namespace rivezara, where this namespace hides the global one.
using ::fmt::appender;
using ::fmt::format;
using ::fmt::format_args;
using ::fmt::format_context;
using ::fmt::format_string;
using ::fmt::format_to;
using ::fmt::format_to_n;
using ::fmt::formatted_size;
using ::fmt::formatter;
using ::fmt::join;
using ::fmt::make_format_args;
using ::fmt::memory_buffer;
using ::fmt::print;
using ::fmt::runtime;
using ::fmt::string_view;
using ::fmt::to_string;
using ::fmt::vformat;
using ::fmt::vformat_to;

// The text between double quotes; quotes and backslashes are escaped, and control and
// other non-printable characters are written as \a \b \f \n \r \t \v, \xNN, \uNNNN or
// \UNNNNNNNN. Bytes that are not valid UTF-8 are written as \xNN.
std::string Quote(std::string_view s);

// The UTF-8 encoding of one character; U+FFFD for a value that is not a character.
std::string Char(char32_t c);

// The shortest text that reads back as `v`, in exponent form ("1e+06", "1.5e-07") when the
// decimal exponent is below -4 or at least 6, otherwise plain ("0.5", "100000");
// "+Inf", "-Inf" and "NaN" for the special values.
std::string FormatFloat(double v);

namespace internal {
template <class T>
concept HasString = requires(const T& v) {
  { v.String() } -> std::convertible_to<std::string>;
};
template <class T>
concept Range = requires(const T& v) {
  std::begin(v);
  std::end(v);
}
&&!std::is_convertible_v<const T&, std::string_view>;
}  // namespace internal

// Appends the default form of `v`: integers in decimal, booleans as true or false, texts
// unchanged, an error as its message ("<nil>" for none), a type with String() as that
// text, a list as its elements separated by single blanks inside square brackets.
template <class T>
void AppendV(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    out += FormatFloat(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    out += std::string_view(v);
  } else if constexpr (std::is_same_v<T, errors::Error>) {
    out += v ? std::string_view(v.Text()) : std::string_view("<nil>");
  } else if constexpr (internal::HasString<T>) {
    out += v.String();
  } else if constexpr (internal::Range<T>) {
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ' ';
      first = false;
      AppendV(out, e);
    }
    out += ']';
  } else {
    static_assert(sizeof(T) == 0, "no default text form for this type");
  }
}

// The default form of `v` (see AppendV).
template <class T>
std::string V(const T& v) {
  std::string out;
  AppendV(out, v);
  return out;
}

// The default form of a record: its fields' default forms separated by blanks inside
// braces ("{1 localhost:8088}"). Records give it from their String().
template <class... Fields>
std::string Record(const Fields&... fields) {
  std::string out = "{";
  bool first = true;
  ((out += first ? "" : " ", first = false, AppendV(out, fields)), ...);
  out += '}';
  return out;
}

}  // namespace rivezara::fmt

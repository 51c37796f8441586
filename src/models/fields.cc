/*
 * Turns field maps into key=value text and supplies the shared error values of points.
 * MarshalBinary walks the map in key order, escapes each key and passes each value to AppendValue,
 * which picks the text form by the variant's held type. The helpers append to one string, so no
 * temporary is joined per field.
 */
#include "models/fields.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <type_traits>

#include "pkg/escape/escape.h"

namespace rivezara::models {

const Error ErrInvalidConsistencyLevel = Error::New("invalid consistency level");
const Error ErrPointMustHaveAField = Error::New("point without fields is unsupported");
const Error ErrInvalidNumber = Error::New("invalid number");
const Error ErrInvalidPoint = Error::New("point is invalid");
const Error ErrTimeOutOfRange =
    errors::Errorf("time outside range {} - {}", MinNanoTime, MaxNanoTime);

namespace {

constexpr std::string_view kFieldTypeNames[] = {"Integer", "Float", "Boolean",
                                                "String",  "Empty", "Unsigned"};

// F stays the field's own type because the shortest digits depend on its width: 0.1f gives "0.1",
// but widened to double it would give a longer text.
template <class F>
void AppendFloat(std::string& b, F v) {
  if (std::isnan(v)) {
    b += "NaN";
  } else if (std::isinf(v)) {
    b += v > 0 ? "+Inf" : "-Inf";
  } else {
    char buf[400];  // the longest positional double is 309 digits and a sign
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    b.append(buf, r.ptr);
  }
}

template <class I>
void AppendInteger(std::string& b, I v, char suffix) {
  // The longest 64-bit integer text has 20 characters, as in -9223372036854775808, so 24 suffice.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  b.append(buf, r.ptr);
  b += suffix;
}

void AppendValue(std::string& b, const FieldValue& value) {
  std::visit(
      [&b](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // Branch order matters: bool and uint64_t are integral too and must be caught before the
        // general integer branch, which would add "i".
        if constexpr (std::is_same_v<T, std::monostate>) {
        } else if constexpr (std::is_floating_point_v<T>) {
          AppendFloat(b, v);
        } else if constexpr (std::is_same_v<T, bool>) {
          b += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, uint64_t>) {
          AppendInteger(b, v, 'u');
        } else if constexpr (std::is_integral_v<T>) {
          AppendInteger(b, v, 'i');
        } else if constexpr (std::is_same_v<T, std::string>) {
          b += '"';
          b += EscapeStringField(v);
          b += '"';
        } else {
          // A new variant type that matches no branch stops the build here.
          static_assert(std::is_same_v<T, ByteString>);
          b += v.bytes;
        }
      },
      value);
}

}  // namespace

std::string String(FieldType t) {
  const int v = static_cast<int>(t);
  if (v >= 0 && v < static_cast<int>(std::size(kFieldTypeNames))) {
    return std::string(kFieldTypeNames[v]);
  }
  return fmt::format("FieldType({})", v);
}

std::string MarshalBinary(const Fields& fields) {
  std::string b;
  for (const auto& [key, value] : fields) {
    // Once a field is written the text holds at least its equals sign, so being empty identifies
    // the first field.
    if (!b.empty()) b += ',';
    b += pkg::escape::String(key);
    b += '=';
    AppendValue(b, value);
  }
  return b;
}

std::string EscapeStringField(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace rivezara::models

#include "logger/encoder.h"

#include <fmt/format.h>

#include <ctime>
#include <map>

#include "platform/fmt/escape.h"
#include "platform/fmt/utf8.h"

namespace rivezara::logger::internal {

namespace {

// Appends `s` with the escapes common to every format.
void AppendEscaped(std::string& out, std::string_view s) {
  fmt::AppendEscaped(out, s, fmt::QuoteEscapes::kEscape);
}

// A logfmt value with a blank, a control character (DEL and C1 included), a layout control,
// "=", a double quote or an invalid byte: a value escaped as \uXXXX is always quoted.
bool NeedsQuotes(std::string_view s) {
  while (!s.empty()) {
    const fmt::DecodedRune d = fmt::DecodeRune(s);
    const char32_t r = d.rune;
    if (r == ' ' || r == '=' || r == '"' || fmt::IsControl(r) || fmt::IsLayoutControl(r)) {
      return true;
    }
    if (r == fmt::kRuneError && d.width == 1) return true;
    s.remove_prefix(d.width);
  }
  return false;
}

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  AppendEscaped(out, s);
  out += '"';
}

// A field's value as text, and whether it is a text (quoted in JSON) or a literal.
struct ValueText {
  std::string text;
  bool is_text;
};

ValueText TextOf(const Field::Value& v) {
  struct Visitor {
    ValueText operator()(const std::string& s) const { return {s, true}; }
    ValueText operator()(int64_t n) const { return {std::to_string(n), false}; }
    ValueText operator()(uint64_t n) const { return {std::to_string(n), false}; }
    ValueText operator()(bool b) const { return {b ? "true" : "false", false}; }
    ValueText operator()(std::chrono::nanoseconds d) const { return {DurationText(d), true}; }
    ValueText operator()(const errors::Error& e) const {
      return {e ? e.Text() : std::string("<nil>"), true};
    }
  };
  return std::visit(Visitor{}, v);
}

template <class F>
void ForEachField(const Entry& e, F&& f) {
  for (const Field& field : e.logger_fields) f(field);
  for (const Field& field : e.fields) f(field);
}

// The fields as JSON members; `spaced` puts a blank after each colon and comma.
void AppendJsonMembers(std::string& out, const Entry& e, bool spaced, bool first) {
  ForEachField(e, [&](const Field& f) {
    if (!first) out += spaced ? ", " : ",";
    first = false;
    AppendQuoted(out, f.key);
    out += spaced ? ": " : ":";
    ValueText v = TextOf(f.value);
    if (v.is_text) {
      AppendQuoted(out, v.text);
    } else {
      out += v.text;
    }
  });
}

void EncodeJson(std::string& out, const Entry& e) {
  out += "{\"lvl\":\"";
  out += LevelText(e.level);
  out += "\",\"ts\":\"";
  out += TimeText(e.time);
  out += "\",\"msg\":";
  AppendQuoted(out, e.message);
  AppendJsonMembers(out, e, false, false);
  out += "}\n";
}

void AppendLogfmtPair(std::string& out, std::string_view key, std::string_view value) {
  if (!out.empty() && out.back() != '\n') out += ' ';
  AppendEscaped(out, key);
  out += '=';
  if (NeedsQuotes(value)) {
    AppendQuoted(out, value);
  } else {
    AppendEscaped(out, value);
  }
}

void EncodeLogfmt(std::string& out, const Entry& e) {
  AppendLogfmtPair(out, "ts", TimeText(e.time));
  AppendLogfmtPair(out, "lvl", LevelText(e.level));
  AppendLogfmtPair(out, "msg", e.message);
  ForEachField(e, [&](const Field& f) { AppendLogfmtPair(out, f.key, TextOf(f.value).text); });
  out += '\n';
}

void EncodeConsole(std::string& out, const Entry& e) {
  out += TimeText(e.time);
  out += '\t';
  out += LevelText(e.level);
  out += '\t';
  // Unquoted, but escaped like the fields: a tab or line feed would split the entry.
  fmt::AppendEscaped(out, e.message, fmt::QuoteEscapes::kKeep);
  if (!e.logger_fields.empty() || !e.fields.empty()) {
    out += "\t{";
    AppendJsonMembers(out, e, true, true);
    out += '}';
  }
  out += '\n';
}

const std::map<std::string_view, Encoder> kEncoders = {
    {"json", EncodeJson},
    {"logfmt", EncodeLogfmt},
    {"console", EncodeConsole},
};

}  // namespace

Encoder EncoderByName(std::string_view name) {
  auto it = kEncoders.find(name);
  return it == kEncoders.end() ? nullptr : it->second;
}

std::string TimeText(std::chrono::system_clock::time_point t) {
  auto micros = std::chrono::floor<std::chrono::microseconds>(t).time_since_epoch().count();
  auto seconds =
      static_cast<std::time_t>(micros >= 0 ? micros / 1'000'000 : (micros - 999'999) / 1'000'000);
  int64_t fraction = micros - static_cast<int64_t>(seconds) * 1'000'000;
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return ::fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900,
                       tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, fraction);
}

std::string DurationText(std::chrono::nanoseconds d) {
  return ::fmt::format("{:.3f}ms", static_cast<double>(d.count()) / 1e6);
}

}  // namespace rivezara::logger::internal

// A meta node configuration file and environment from arbitrary bytes. The input is the
// file (possibly led by a byte-order mark), then after a NUL byte the environment as
// NAME=VALUE lines. Decoding, the overrides and validation may fail but must never crash;
// a decoded configuration survives copying. The byte-order mark decoder gives back any
// UTF-8 text it is handed as UTF-16. The key depth check, which decoding runs first, refuses
// no text with too few points for a key past the limit.
#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "fuzz/fuzz.h"
#include "meta/config.h"
#include "platform/fmt/utf8.h"
#include "toml/key_depth.h"

using namespace rivezara;

namespace {

std::map<std::string, std::string> ParseEnvironment(std::string_view text) {
  std::map<std::string, std::string> env;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos) env[std::string(line.substr(0, eq))] = line.substr(eq + 1);
  }
  return env;
}

// The characters of `text` when it is valid UTF-8.
std::optional<std::u32string> Runes(std::string_view text) {
  std::u32string runes;
  std::string again;
  for (std::string_view rest = text; !rest.empty();) {
    const rivezara::fmt::DecodedRune r = rivezara::fmt::DecodeRune(rest);
    runes.push_back(r.rune);
    rivezara::fmt::AppendRune(again, r.rune);
    rest.remove_prefix(r.width);
  }
  if (again != text) return std::nullopt;
  return runes;
}

// The characters as UTF-16 of the given order, led by its byte-order mark.
std::string Utf16(const std::u32string& runes, bool big_endian) {
  std::string out;
  auto unit = [&](uint32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  };
  unit(0xFEFF);
  for (char32_t r : runes) {
    if (r < 0x10000) {
      unit(r);
    } else {
      unit(0xD800 + ((r - 0x10000) >> 10));
      unit(0xDC00 + ((r - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// Text without a mark reads as itself, and the same text in UTF-16 of either order reads
// back as it.
void CheckByteOrderMarks(std::string_view file) {
  if (file.starts_with("\xEF\xBB\xBF") || file.starts_with("\xFE\xFF") ||
      file.starts_with("\xFF\xFE")) {
    return;
  }
  fuzz::Check(meta::DecodeByteOrderMark(file) == file, "text without a mark is unchanged");
  const std::optional<std::u32string> runes = Runes(file);
  if (!runes) return;
  fuzz::Check(meta::DecodeByteOrderMark(Utf16(*runes, false)) == file, "UTF-16LE text reads back");
  fuzz::Check(meta::DecodeByteOrderMark(Utf16(*runes, true)) == file, "UTF-16BE text reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::Bytes(data, size);
  constexpr std::string_view kSeparator("\0\0\0\0", 4);
  const size_t cut = std::min(input.find(kSeparator), input.size());
  const std::string_view file = input.substr(0, cut);
  const auto env = ParseEnvironment(input.substr(std::min(cut + kSeparator.size(), input.size())));

  CheckByteOrderMarks(file);
  if (std::count(file.begin(), file.end(), '.') < static_cast<long>(toml::MaxDepth)) {
    fuzz::Check(!toml::CheckKeyDepth(file), "no key past the limit without enough points");
  }

  meta::Config c = meta::NewConfig();
  if (c.FromToml(meta::DecodeByteOrderMark(file))) return 0;
  const errors::Error applied = c.ApplyEnvOverrides([&env](const std::string& name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  });
  (void)c.Validate();
  (void)c.TLS.Parse();
  if (applied) return 0;
  meta::Config copy = c.Clone();
  fuzz::Check(copy.Meta != c.Meta && copy.Meta->Base != c.Meta->Base, "a clone owns its tables");
  fuzz::Check(copy.Meta->Base->Dir == c.Meta->Base->Dir &&
                  copy.Meta->SharedSecret == c.Meta->SharedSecret &&
                  copy.Logging.Level == c.Logging.Level,
              "a clone holds the same settings");
  return 0;
}

/*
 * Creates, loads and checks the configuration of a meta node. A Config starts from NewConfig or
 * NewDemoConfig, then takes values from TOML and from environment variables. Both write through
 * the Settings that SettingsOf makes for the object, straight into its fields, so for a key set in
 * both the source applied last wins. ApplyEnvOverrides does not validate, so a check of the final
 * values has to come after it.
 */
#include "meta/config.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "meta/config_settings.h"
#include "meta/config_toml.h"
#include "platform/io/copy.h"
#include "platform/os/file.h"

namespace rivezara::meta {
namespace {

using errors::Error;

std::string Upper(std::string s) {
  // The parameter is unsigned char because toupper is undefined for negative values other than
  // EOF, which a plain char may hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// Shells do not accept a dash in a variable name, so a key like "bind-address" becomes
// "bind_address" before it is put in upper case.
std::string EnvFieldName(std::string_view key) {
  std::string name(key);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// The texts that set a boolean from the environment.
std::optional<bool> ParseBool(std::string_view s) {
  // Only these exact texts count. Others, such as "yes" or "tRUE", give nullopt, which ApplyValue
  // reports as an error instead of taking them as false.
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(std::begin(kTrue), std::end(kTrue), s) != std::end(kTrue)) return true;
  if (std::find(std::begin(kFalse), std::end(kFalse), s) != std::end(kFalse)) return false;
  return std::nullopt;
}

using Getenv = std::function<std::string(const std::string&)>;

// Writes `value` into the field that `s.target` points at. When the text does not parse, the field
// keeps its old value and the error names the variable, the setting, the type and the text.
Error ApplyValue(const std::string& var, const Setting& s, const std::string& value) {
  auto fail = [&](std::string_view type) {
    return errors::Errorf("failed to apply {} to {} using type {} and value '{}'", var, s.name,
                          type, value);
  };
  // std::visit needs an overload for each alternative of `target`, so a new kind of setting needs
  // one here too.
  struct Visitor {
    const std::string& value;
    decltype(fail)& failed;
    Error operator()(std::string* text) const {
      *text = value;
      return Error();
    }
    Error operator()(bool* flag) const {
      std::optional<bool> b = ParseBool(value);
      if (!b) return failed("bool");
      *flag = *b;
      return Error();
    }
    Error operator()(toml::Duration* d) const {
      // Parsed into a copy, so a failed parse cannot leave the field half changed.
      toml::Duration parsed = *d;
      if (parsed.UnmarshalText(value)) return failed("toml.Duration");
      *d = parsed;
      return Error();
    }
    Error operator()(logger::Level* level) const {
      auto parsed = logger::ParseLevel(value);
      if (!parsed.ok()) return failed("logger.Level");
      *level = *parsed;
      return Error();
    }
    // Lists of plain values and records are walked by the caller.
    Error operator()(std::vector<std::string>*) const { return Error(); }
    Error operator()(const Settings&) const { return Error(); }
  };
  return std::visit(Visitor{value, fail}, s.target);
}

// Walks the settings and goes down into nested records, with the record's variable name as the
// next prefix: "RIVEZARA", then a record "meta", then a key "dir" give RIVEZARA_META_DIR. Trailing
// underscores are cut from the prefix so that joining does not double them. The first error stops
// the walk, and settings applied before it stay applied.
Error ApplyEnv(const Getenv& getenv, std::string prefix, const Settings& settings) {
  while (!prefix.empty() && prefix.back() == '_') prefix.pop_back();
  for (const Setting& s : settings) {
    std::string field = EnvFieldName(s.key);
    std::string var = Upper(prefix.empty() ? field : prefix + "_" + field);
    if (const Settings* record = std::get_if<Settings>(&s.target)) {
      RZ_RETURN_IF_ERROR(ApplyEnv(getenv, var, *record));
      continue;
    }
    // The elements of a list of plain values are not records: nothing to set in them.
    if (std::holds_alternative<std::vector<std::string>*>(s.target)) continue;
    std::string value = getenv(var);
    // An unset variable and an empty one look the same here, so the environment cannot set a field
    // to empty text.
    if (value.empty()) continue;
    RZ_RETURN_IF_ERROR(ApplyValue(var, s, value));
  }
  return Error();
}

std::string ProcessEnv(const std::string& name) {
  // getenv returns null for an unset name, which must not reach the std::string constructor.
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

// Expects a code point up to 0x10FFFF that is not a surrogate, which Utf16ToUtf8 ensures. For
// example 0x20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Never fails: a surrogate without its partner and a leftover last byte each become U+FFFD, and
// decoding goes on.
std::string Utf16ToUtf8(std::string_view raw, bool big_endian) {
  constexpr uint32_t kReplacement = 0xFFFD;
  auto unit = [&](size_t i) -> uint32_t {
    auto hi = static_cast<unsigned char>(raw[big_endian ? i : i + 1]);
    auto lo = static_cast<unsigned char>(raw[big_endian ? i + 1 : i]);
    return (uint32_t{hi} << 8) | lo;
  };
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  for (; i + 1 < raw.size(); i += 2) {
    uint32_t u = unit(i);
    // A high surrogate needs a whole second unit after it; i + 3 is the index of that unit's last
    // byte.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < raw.size()) {
      uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        // Together with the loop's own step this moves past all four bytes of the pair.
        i += 2;
        continue;
      }
    }
    // Only the unpaired unit is replaced. The unit after it is read on its own in the next round,
    // so a valid character there is kept.
    AppendUtf8(out, (u >= 0xD800 && u < 0xE000) ? kReplacement : u);
  }
  if (i < raw.size()) AppendUtf8(out, kReplacement);  // a dangling odd byte
  return out;
}

}  // namespace

Error BaseConfig::Validate() const {
  // NewMetaConfig does not fill in Dir; NewDemoConfig does.
  if (Dir.empty()) return Error::New("Meta.Dir must be specified");
  return Error();
}

monitor::diagnostics::Diagnostics BaseConfig::Diagnostics() const {
  return monitor::diagnostics::RowFromMap({{"dir", Dir}});
}

MetaConfig NewMetaConfig() {
  MetaConfig c;
  c.BindAddress = ":8089";
  c.HTTPBindAddress = ":8091";
  c.GossipFrequency = toml::Duration(DefaultGossipFrequency);
  c.AnnouncementExpiration = toml::Duration(DefaultAnnouncementExpiration);
  c.ElectionTimeout = toml::Duration(DefaultElectionTimeout);
  c.HeartbeatTimeout = toml::Duration(DefaultHeartbeatTimeout);
  c.LeaderLeaseTimeout = toml::Duration(DefaultLeaderLeaseTimeout);
  c.ConsensusTimeout = toml::Duration(DefaultConsensusTimeout);
  c.CommitTimeout = toml::Duration(DefaultCommitTimeout);
  c.LeaseDuration = toml::Duration(DefaultLeaseDuration);
  c.PprofEnabled = true;
  return c;
}

Error MetaConfig::Validate() const {
  RZ_RETURN_IF_ERROR(Base->Validate());
  // A frequency equal to the minimum passes.
  if (GossipFrequency.value < minGossipFrequency) {
    return errors::Errorf("gossiping frequency {} is too low (minimum {})",
                          GossipFrequency.String(), toml::Duration(minGossipFrequency).String());
  }
  return Error();
}

monitor::diagnostics::Diagnostics MetaConfig::Diagnostics() const { return Base->Diagnostics(); }

// An empty optional means that HTTPS is off, which is not an error; a key pair that cannot be
// loaded is one.
errors::Result<std::optional<net::TlsSettings>> MetaConfig::TLSConfig() const {
  if (!HTTPSEnabled) return std::optional<net::TlsSettings>();
  net::TlsSettings settings = TLS.value_or(net::TlsSettings{});
  // Without a separate key file, the certificate file has to hold the private key too.
  const std::string& key_file = HTTPSPrivateKey.empty() ? HTTPSCertificate : HTTPSPrivateKey;
  RZ_ASSIGN_OR_RETURN(net::KeyPair pair, net::LoadX509KeyPair(HTTPSCertificate, key_file));
  // Replaces any certificates already present in TLS.
  settings.certificates = {std::move(pair)};
  settings.insecure_skip_verify = HTTPSInsecureTLS;
  return std::optional<net::TlsSettings>(std::move(settings));
}

Config NewConfig() {
  Config c;
  c.Logging.Format = "auto";
  return c;
}

errors::Result<Config> NewDemoConfig() {
  std::string home;
  // The user database is asked first, and HOME is used only when it has no entry for this user. An
  // entry without a directory leaves `home` empty, which makes the path below relative to the
  // working directory.
  if (const passwd* pw = getpwuid(getuid())) {
    home = pw->pw_dir ? pw->pw_dir : "";
  } else {
    home = ProcessEnv("HOME");
    if (home.empty()) return Error::New("failed to determine current user for storage");
  }
  Config c = NewConfig();
  // "/home/u" gives "/home/u/.rivezara/meta", and "/" gives "/.rivezara/meta" without a double
  // slash.
  c.Meta->Base->Dir = home.empty()         ? ".rivezara/meta"
                      : home.back() == '/' ? home + ".rivezara/meta"
                                           : home + "/.rivezara/meta";
  return c;
}

std::string DecodeByteOrderMark(std::string_view raw) {
  // substr shortens the count on short input, so a text of fewer than three bytes just fails to
  // match. The mark itself is dropped from the result.
  if (raw.substr(0, 3) == "\xEF\xBB\xBF") return std::string(raw.substr(3));
  if (raw.substr(0, 2) == "\xFE\xFF") return Utf16ToUtf8(raw.substr(2), /*big_endian=*/true);
  if (raw.substr(0, 2) == "\xFF\xFE") return Utf16ToUtf8(raw.substr(2), /*big_endian=*/false);
  return std::string(raw);
}

Error Config::FromTomlFile(const std::string& path) {
  // The size limit keeps an oversized file from being read whole into memory.
  RZ_ASSIGN_OR_RETURN(std::string raw, os::ReadFile(path, io::MaxDocumentBytes));
  return FromToml(DecodeByteOrderMark(raw));
}

Error Config::FromToml(std::string_view text) { return DecodeToml(text, SettingsOf(*this)); }

Error Config::ApplyEnvOverrides(std::function<std::string(const std::string&)> getenv) {
  // An empty function selects the process environment; a caller can pass its own lookup instead.
  if (!getenv) getenv = ProcessEnv;
  return ApplyEnv(getenv, "RIVEZARA", SettingsOf(*this));
}

Config Config::Clone() const {
  Config c = *this;
  // Copying a Config copies only the pointer to Meta, so Meta is replaced first and its Base after
  // that. In the other order, the new Base would be assigned into the original's Meta. Both
  // pointers must be non-null.
  c.Meta = std::make_shared<MetaConfig>(*Meta);
  c.Meta->Base = std::make_shared<BaseConfig>(*Meta->Base);
  return c;
}

}  // namespace rivezara::meta

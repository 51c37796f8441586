/*
 * Decodes TOML text into the fields a settings table points to. DecodeToml checks key depth,
 * parses, and hands the root table to Decode, which walks the settings rather than the text:
 * FindKey looks up each key and ValueDecoder stores the value according to the target's type. A
 * sub-table leads back into Decode with a longer path, used in error texts. The first error ends
 * the walk.
 */
#include "meta/config_toml.h"

#include <strings.h>
#include <toml++/toml.h>

#include "platform/errors/result.h"
#include "toml/key_depth.h"

namespace rivezara::meta {
namespace {

using errors::Error;

// An exact match wins, so with both Dir and dir present, dir is used. The sizes must be compared
// first, since strncasecmp looks only at the first key.size() characters and would take
// "directory" for "dir".
const ::toml::node* FindKey(const ::toml::table& table, std::string_view key) {
  if (const ::toml::node* exact = table.get(key)) return exact;
  for (const auto& [k, v] : table) {
    std::string_view name = k.str();
    if (name.size() == key.size() && strncasecmp(name.data(), key.data(), key.size()) == 0) {
      return &v;
    }
  }
  return nullptr;
}

Error Mismatch(const ::toml::node& node, const std::string& path, std::string_view want) {
  return errors::Errorf("toml: line {}: {}: expected {}", node.source().begin.line, path, want);
}

Error Decode(const ::toml::table& table, const Settings& settings, const std::string& prefix);

// Visitor with one overload per alternative of Setting::Target; a new alternative needs an
// overload here or std::visit will not compile. It only refers to node and path, so it must not
// outlive them.
struct ValueDecoder {
  const ::toml::node& node;
  const std::string& path;

  Error operator()(std::string* text) const {
    auto v = node.value<std::string>();
    if (!node.is_string() || !v) return Mismatch(node, path, "a string");
    *text = *v;
    return Error();
  }
  Error operator()(bool* flag) const {
    if (!node.is_boolean()) return Mismatch(node, path, "a boolean");
    *flag = *node.value<bool>();
    return Error();
  }
  Error operator()(toml::Duration* d) const {
    if (!node.is_string()) return Mismatch(node, path, "a duration text");
    return Wrapped(d->UnmarshalText(*node.value<std::string>()));
  }
  Error operator()(logger::Level* level) const {
    if (!node.is_string()) return Mismatch(node, path, "a level name");
    auto parsed = logger::ParseLevel(*node.value<std::string>());
    if (!parsed.ok()) return Wrapped(parsed.error());
    *level = *parsed;
    return Error();
  }
  Error operator()(std::vector<std::string>* list) const {
    const ::toml::array* array = node.as_array();
    if (array == nullptr) return Mismatch(node, path, "an array of strings");
    // Collected aside so that a bad element leaves the old list whole. On success the list is
    // replaced, not extended.
    std::vector<std::string> out;
    for (const ::toml::node& element : *array) {
      if (!element.is_string()) return Mismatch(element, path, "an array of strings");
      out.push_back(*element.value<std::string>());
    }
    *list = std::move(out);
    return Error();
  }
  Error operator()(const Settings& record) const {
    const ::toml::table* table = node.as_table();
    if (table == nullptr) return Mismatch(node, path, "a table");
    return Decode(*table, record, path + ".");
  }

  Error Wrapped(Error e) const {
    if (!e) return e;
    return Error::Wrap(
        fmt::format("toml: line {}: {}: {}", node.source().begin.line, path, e.Text()), e);
  }
};

Error Decode(const ::toml::table& table, const Settings& settings, const std::string& prefix) {
  for (const Setting& s : settings) {
    // A record embedded without a key has its keys in the enclosing table.
    if (s.key.empty()) {
      RZ_RETURN_IF_ERROR(Decode(table, std::get<Settings>(s.target), prefix));
      continue;
    }
    const ::toml::node* node = FindKey(table, s.key);
    if (node == nullptr) continue;
    std::string path = prefix + std::string(s.key);
    RZ_RETURN_IF_ERROR(std::visit(ValueDecoder{*node, path}, s.target));
  }
  return Error();
}

}  // namespace

Error DecodeToml(std::string_view text, const Settings& settings) {
  // Must come before the parse, because each part of a dotted key nests one more table, and Decode
  // never sees a text that fails here.
  RZ_RETURN_IF_ERROR(toml::CheckKeyDepth(text));
  ::toml::table table;
  // The parser reports bad syntax by throwing; it is turned into a returned error here, since
  // callers check results and do not catch.
  try {
    table = ::toml::parse(text);
  } catch (const ::toml::parse_error& e) {
    return errors::Errorf("toml: line {}: {}", e.source().begin.line, e.description());
  }
  return Decode(table, settings, "");
}

}  // namespace rivezara::meta

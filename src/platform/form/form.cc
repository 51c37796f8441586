/*
 * Escapes text byte by byte for forms and queries, and keeps the values of each key in an ordered
 * map whose iteration gives Encode its key order.
 */
#include "platform/form/form.h"

namespace rivezara::form {

std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    // Unsigned, so that c >> 4 stays within 0 to 15 as an index: byte 0xC3 gives %C3.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

void Values::Set(std::string key, std::string value) { m_[std::move(key)] = {std::move(value)}; }

void Values::Add(std::string key, std::string value) {
  m_[std::move(key)].push_back(std::move(value));
}

std::string Values::Get(std::string_view key) const {
  const auto it = m_.find(key);
  // A missing key and a key set to an empty value both give an empty string; Has tells them apart.
  return it == m_.end() || it->second.empty() ? std::string() : it->second.front();
}

void Values::Del(std::string_view key) {
  if (auto it = m_.find(key); it != m_.end()) m_.erase(it);
}

std::string Values::Encode() const {
  std::string out;
  for (const auto& [key, values] : m_) {
    const std::string k = QueryEscape(key);
    for (const std::string& v : values) {
      // The separator goes before each pair but the first.
      if (!out.empty()) out += '&';
      out += k + '=' + QueryEscape(v);
    }
  }
  return out;
}

}  // namespace rivezara::form

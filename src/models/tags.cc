/*
 * Turns lists of key/value views into owned copies, look-ups, sorted sets and hash key text.
 * Tag::Clone is where bytes get an owner: NewTags, Tags::Clone, SetString and, through NewTags,
 * Merge rely on it, while Set stores the caller's views. Look-ups scan from the front, so they
 * work on unsorted sets too. Hash key text takes two passes over the tags, one to size the buffer
 * and one to write it, and both must skip and escape alike.
 */
#include "models/tags.h"

#include <algorithm>
#include <cstring>

namespace rivezara::models {

namespace {

// The bytes a hash key escapes, each written after a backslash.
constexpr char tagEscapeCodes[] = {',', ' ', '='};

bool NeedsEscape(std::string_view s) {
  // The array has no terminating zero, so its length is passed along and a zero byte does not
  // count as a match.
  return s.find_first_of(std::string_view(tagEscapeCodes, sizeof tagEscapeCodes)) !=
         std::string_view::npos;
}

// The length of `s` once escaped.
size_t EscapedSize(std::string_view s) {
  size_t n = s.size();
  // Adds one for each backslash to come: "a b" gives 3 + 1 = 4.
  for (char c : s) n += std::memchr(tagEscapeCodes, c, sizeof tagEscapeCodes) != nullptr;
  return n;
}

void AppendEscaped(std::string& dst, std::string_view s) {
  for (char c : s) {
    if (std::memchr(tagEscapeCodes, c, sizeof tagEscapeCodes) != nullptr) dst.push_back('\\');
    dst.push_back(c);
  }
}

}  // namespace

Tag Tag::Clone() const {
  // One block holds the key and then the value: for "host" and "a" it has 5 bytes, with the value
  // at offset 4. The views point into this heap block, so they stay valid when the tag is copied
  // or moved.
  std::shared_ptr<char[]> copy(new char[Key.size() + Value.size()]);
  std::memcpy(copy.get(), Key.data(), Key.size());
  std::memcpy(copy.get() + Key.size(), Value.data(), Value.size());
  Tag t(std::string_view(copy.get(), Key.size()),
        std::string_view(copy.get() + Key.size(), Value.size()));
  t.storage_ = std::move(copy);
  return t;
}

std::string Tag::String() const {
  std::string s = "{";
  s.append(Key).append(" ").append(Value).append("}");
  return s;
}

Tags NewTags(const std::map<std::string, std::string>& m) {
  std::vector<Tag> tags;
  tags.reserve(m.size());
  for (const auto& [k, v] : m) tags.push_back(Tag(k, v).Clone());
  Tags t(std::move(tags));
  return t;  // a std::map is already in byte order
}

std::vector<std::string> Tags::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(tags_.size());
  for (const Tag& t : tags_) keys.emplace_back(t.Key);
  return keys;
}

std::vector<std::string> Tags::Values() const {
  std::vector<std::string> values;
  values.reserve(tags_.size());
  for (const Tag& t : tags_) values.emplace_back(t.Value);
  return values;
}

std::string Tags::String() const {
  std::string s = "[";
  for (size_t i = 0; i < tags_.size(); ++i) {
    if (i > 0) s += ' ';
    s += tags_[i].String();
  }
  return s + "]";
}

size_t Tags::Size() const {
  size_t n = 0;
  for (const Tag& t : tags_) n += t.Size();
  return n;
}

Tags Tags::Clone() const {
  std::vector<Tag> copy;
  copy.reserve(tags_.size());
  for (const Tag& t : tags_) copy.push_back(t.Clone());
  return Tags(std::move(copy));
}

bool Tags::Equal(const Tags& other) const {
  // Passing both end iterators makes lists of different lengths unequal instead of reading past
  // the shorter one.
  return std::equal(
      tags_.begin(), tags_.end(), other.tags_.begin(), other.tags_.end(),
      [](const Tag& a, const Tag& b) { return a.Key == b.Key && a.Value == b.Value; });
}

std::string_view Tags::Get(std::string_view key) const {
  for (const Tag& t : tags_) {
    if (t.Key == key) return t.Value;
  }
  return {};
}

void Tags::Set(std::string_view key, std::string_view value) {
  for (Tag& t : tags_) {
    if (t.Key == key) {
      t.Value = value;  // the stored key stays, and so does the copy that backs it
      return;
    }
  }
  tags_.emplace_back(key, value);
  Sort();
}

void Tags::SetString(std::string_view key, std::string_view value) {
  for (Tag& t : tags_) {
    if (t.Key == key) {
      // The clone is complete before the assignment drops the old bytes, so key and value may view
      // this very tag.
      t = Tag(key, value).Clone();
      return;
    }
  }
  tags_.push_back(Tag(key, value).Clone());
  Sort();
}

void Tags::Delete(std::string_view key) {
  auto it = std::find_if(tags_.begin(), tags_.end(), [&](const Tag& t) { return t.Key == key; });
  if (it != tags_.end()) tags_.erase(it);
}

std::map<std::string, std::string> Tags::Map() const {
  std::map<std::string, std::string> m;
  for (const Tag& t : tags_) m[std::string(t.Key)] = std::string(t.Value);
  return m;
}

Tags Tags::Merge(const std::map<std::string, std::string>& other) const {
  // The map folds repeated keys, and NewTags then copies the bytes, so the result depends on
  // neither source.
  std::map<std::string, std::string> m = Map();
  for (const auto& [k, v] : other) m[k] = v;
  return NewTags(m);
}

std::string Tags::HashKey() const {
  std::string key;
  AppendHashKey(key);
  return key;
}

void Tags::AppendHashKey(std::string& dst) const {
  if (tags_.empty()) return;
  // One answer serves the whole set, including tags skipped below; it picks the path, and text
  // without special bytes comes out the same on both.
  const bool escape = needsEscape();
  size_t need = 0;
  for (const Tag& t : tags_) {
    if (t.Value.empty()) continue;
    // The 2 is for the comma and the equals sign: "host" with "a b" needs 2 + 4 + 4 = 10 bytes.
    need += 2 + (escape ? EscapedSize(t.Key) + EscapedSize(t.Value) : t.Size());
  }
  dst.reserve(dst.size() + need);
  for (const Tag& t : tags_) {
    if (t.Value.empty()) continue;
    dst += ',';
    if (escape) {
      AppendEscaped(dst, t.Key);
      dst += '=';
      AppendEscaped(dst, t.Value);
    } else {
      dst.append(t.Key).append(1, '=').append(t.Value);
    }
  }
}

bool Tags::needsEscape() const {
  return std::any_of(tags_.begin(), tags_.end(),
                     [](const Tag& t) { return NeedsEscape(t.Key) || NeedsEscape(t.Value); });
}

void Tags::Sort() {
  std::sort(tags_.begin(), tags_.end(), [](const Tag& a, const Tag& b) { return a.Key < b.Key; });
}

}  // namespace rivezara::models

// Tag sets: the tags that, with a measurement name, name a series, and their hash key text.
//
// A Tag holds its key and value as views. A tag made by NewTag or Set views bytes its
// caller owns, which must stay unchanged and alive while the tag is used; a tag made by
// Clone, NewTags, Merge or SetString owns a copy of its bytes, shared by every copy of the
// tag. Tags decoded from a series key (ParseSeriesKey) view the key's bytes.
//
// Tags keeps its list sorted by key in byte order when built by NewTags, Merge and Set;
// the list itself does not enforce it or the uniqueness of keys, and the look-ups act on
// the first matching tag. Readers may share a set; Set, SetString and Delete need
// exclusive use.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rivezara::models {

class Tag {
 public:
  Tag() = default;
  // Views the two byte strings.
  Tag(std::string_view key, std::string_view value) : Key(key), Value(value) {}

  // Length of the key plus length of the value.
  size_t Size() const { return Key.size() + Value.size(); }
  // A tag that owns copies of the key and value.
  Tag Clone() const;
  // "{" key " " value "}", the bytes as they are.
  std::string String() const;

  std::string_view Key;
  std::string_view Value;

 private:
  std::shared_ptr<const char[]> storage_;  // the copy owned tags view; null for views
};

inline Tag NewTag(std::string_view key, std::string_view value) { return Tag(key, value); }

class Tags {
 public:
  Tags() = default;
  explicit Tags(std::vector<Tag> tags) : tags_(std::move(tags)) {}

  // The tags in order, for callers that build or decode a list in place.
  std::vector<Tag>& List() { return tags_; }
  const std::vector<Tag>& List() const { return tags_; }
  auto begin() const { return tags_.begin(); }
  auto end() const { return tags_.end(); }
  const Tag& operator[](size_t i) const { return tags_[i]; }
  bool empty() const { return tags_.empty(); }

  // A sortable sequence ordered by key; values are not compared.
  size_t Len() const { return tags_.size(); }
  bool Less(size_t i, size_t j) const { return tags_[i].Key < tags_[j].Key; }
  void Swap(size_t i, size_t j) { std::swap(tags_[i], tags_[j]); }

  // Copies of the keys (values) in set order.
  std::vector<std::string> Keys() const;
  std::vector<std::string> Values() const;
  // "[" the tags' String() joined by a blank "]"; "[]" for the empty set.
  std::string String() const;
  // The sum of the tags' sizes.
  size_t Size() const;
  // A set whose tags own copies of their bytes.
  Tags Clone() const;
  // Same length and, position by position, equal keys and values.
  bool Equal(const Tags& other) const;

  // The value of the first tag with this key, as held (a view); empty when none matches.
  std::string_view Get(std::string_view key) const;
  std::string GetString(std::string_view key) const { return std::string(Get(key)); }

  // Replaces the value of the first tag with this key, keeping its place; otherwise adds
  // the tag and sorts the set. Stores the views themselves: the caller keeps the bytes.
  void Set(std::string_view key, std::string_view value);
  // Set with copies of the key and value, owned by the set.
  void SetString(std::string_view key, std::string_view value);
  // Removes the first tag with this key, keeping the order of the others.
  void Delete(std::string_view key);

  // One entry per tag; of two tags with one key the later value is kept.
  std::map<std::string, std::string> Map() const;
  // A new sorted set of this set's tags and `other`'s entries, `other` winning on a key
  // held by both.
  Tags Merge(const std::map<std::string, std::string>& other) const;

  // The hash key text: ",key=value" for each tag with a non-empty value, in set order,
  // with a backslash before each comma, blank and equals sign of keys and values (double
  // quotes and backslashes stay as they are). Empty for a set without such tags.
  std::string HashKey() const;
  // Appends the hash key text to `dst`, growing it at most once and copying nothing when
  // no byte needs escaping.
  void AppendHashKey(std::string& dst) const;

 private:
  bool needsEscape() const;
  void Sort();

  std::vector<Tag> tags_;
};

// A set of copies of the map's entries, sorted by key.
Tags NewTags(const std::map<std::string, std::string>& m);

}  // namespace rivezara::models

#include "platform/json/tree.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/hash/hash.h"

namespace rivezara::json::internal {

namespace {

// "json: <reason>" from the parser's text, which begins with its exception name and the
// position; the end of input is named as "unexpected end of JSON input".
Error SyntaxError(std::string_view message) {
  if (message.find("unexpected end of input") != std::string_view::npos) {
    return Error::New("unexpected end of JSON input");
  }
  if (size_t col = message.find("column "); col != std::string_view::npos) {
    if (size_t colon = message.find(": ", col); colon != std::string_view::npos) {
      return Error::New(::fmt::format("json: {} (at {})", message.substr(colon + 2),
                                      message.substr(col, colon - col)));
    }
  }
  return Error::New("json: " + std::string(message));
}

// An array or object being read.
class Container {
 public:
  explicit Container(bool object) : object_(object) {}

  // The member that the next value fills: a repeated key's first place, whose value the
  // later one replaces.
  void Key(std::string key) {
    filling_ = Find(key);
    if (filling_ < keys_.size()) return;
    keys_.push_back(std::move(key));
    values_.emplace_back();
  }

  void Add(Node v) {
    if (!object_) return values_.push_back(std::move(v));
    values_[filling_] = std::move(v);
  }

  // The finished value; the members are moved into an object sized once, which never
  // copies them.
  Node Take() {
    if (!object_) return Node(std::move(values_));
    Node out = Node::object();
    auto& members = out.get_ref<Node::object_t&>();
    members.reserve(keys_.size());
    for (size_t i = 0; i < keys_.size(); ++i) {
      members.emplace_back(std::move(keys_[i]), std::move(values_[i]));
    }
    return out;
  }

 private:
  // Objects of fewer members than this are searched in order; larger ones get an index.
  static constexpr size_t kScanned = 8;

  struct Slot {
    size_t hash = 0;
    size_t member = 0;  // its number plus one; 0 when the slot is free
  };

  // The member of `key`, or keys_.size() when the key is new (and is then to be added).
  size_t Find(const std::string& key) {
    if (keys_.size() < kScanned) return std::find(keys_.begin(), keys_.end(), key) - keys_.begin();
    if (2 * keys_.size() >= slots_.size()) Grow();
    const size_t key_hash = hash::String{}(key);
    const size_t mask = slots_.size() - 1;
    size_t s = key_hash & mask;
    for (; slots_[s].member != 0; s = (s + 1) & mask) {
      if (slots_[s].hash == key_hash && keys_[slots_[s].member - 1] == key) {
        return slots_[s].member - 1;
      }
    }
    slots_[s] = {key_hash, keys_.size() + 1};
    return keys_.size();
  }

  // Twice the slots, so that at most half are taken, and the members placed again; those
  // read while the object was small are hashed here.
  void Grow() {
    std::vector<Slot> old(std::max(2 * slots_.size(), 4 * kScanned));
    old.swap(slots_);
    if (old.empty()) {
      for (size_t m = 0; m < keys_.size(); ++m) Place({hash::String{}(keys_[m]), m + 1});
    }
    for (const Slot& taken : old) {
      if (taken.member != 0) Place(taken);
    }
  }

  void Place(Slot taken) {
    const size_t mask = slots_.size() - 1;
    size_t s = taken.hash & mask;
    while (slots_[s].member != 0) s = (s + 1) & mask;
    slots_[s] = taken;
  }

  bool object_;
  std::vector<Node> values_;       // the elements, or the members' values
  std::vector<std::string> keys_;  // the members' keys in the order they came
  // The index of a large object: open addressing over a power of two of slots that hold the
  // key's hash beside the member, so that a probe seldom reads a key. The hash is keyed per
  // process: keys that one text chose to collide would make each probe pass all before it.
  std::vector<Slot> slots_;
  size_t filling_ = 0;  // the member whose value comes next
};

// A stack of containers that grows moves them; a copy would copy what they hold, recursively.
static_assert(std::is_nothrow_move_constructible_v<Container>);

// Builds the document from the parser's events, no deeper than kMaxDepth. Not nlohmann's
// own tree builder: its objects look each new key up among all the earlier ones, and copy
// their values, recursively, whenever they grow.
class TreeBuilder {
 public:
  explicit TreeBuilder(Node& root) : root_(root) {}

  bool null() { return Add(Node()); }
  bool boolean(bool v) { return Add(Node(v)); }
  bool number_integer(Node::number_integer_t v) { return Add(Node(v)); }
  bool number_unsigned(Node::number_unsigned_t v) { return Add(Node(v)); }
  bool number_float(Node::number_float_t v, const Node::string_t&) { return Add(Node(v)); }
  bool string(Node::string_t& v) { return Add(Node(std::move(v))); }
  bool binary(Node::binary_t& v) { return Add(Node::binary(std::move(v))); }
  bool start_object(std::size_t) { return Open(true); }
  bool key(Node::string_t& k) {
    open_.back().Key(std::move(k));
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(false); }
  bool end_array() { return Close(); }
  template <class Exception>
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& ex) {
    ended_early =
        std::string_view(ex.what()).find("unexpected end of input") != std::string_view::npos;
    error = SyntaxError(ex.what());
    return false;
  }

  Error error;
  bool ended_early = false;  // the input, or a NUL byte, came where more was due

 private:
  bool Open(bool object) {
    if (open_.size() == static_cast<size_t>(kMaxDepth)) {
      error = Error::New(::fmt::format("json: nesting deeper than {} levels", kMaxDepth));
      return false;
    }
    open_.emplace_back(object);
    return true;
  }

  bool Close() {
    Node done = open_.back().Take();
    open_.pop_back();
    return Add(std::move(done));
  }

  bool Add(Node v) {
    if (open_.empty()) {
      root_ = std::move(v);
    } else {
      open_.back().Add(std::move(v));
    }
    return true;
  }

  Node& root_;
  std::vector<Container> open_;
};

// The parser takes a NUL byte for the end of the input; here it is a byte out of place.
Error NulByte(std::string_view body, size_t at) {
  const size_t line = body.rfind('\n', at);
  const size_t column = line == std::string_view::npos ? at + 1 : at - line;
  return Error::New(::fmt::format("json: unexpected NUL byte (at column {})", column));
}

}  // namespace

Error ReadTree(std::string_view body, bool whole, Node& root) {
  TreeBuilder builder(root);
  bool parsed = false;
  try {
    parsed = Node::sax_parse(body.begin(), body.end(), &builder,
                             nlohmann::json::input_format_t::json, whole);
  } catch (const std::exception& e) {
    return SyntaxError(e.what());
  }
  // A NUL byte in a string is a parse error of its own; elsewhere the parser stopped there,
  // after the value or where more of it was due.
  if (const size_t nul = body.find('\0');
      nul != std::string_view::npos && (parsed ? whole : builder.ended_early)) {
    return NulByte(body, nul);
  }
  return parsed ? Error() : builder.error;
}

}  // namespace rivezara::json::internal

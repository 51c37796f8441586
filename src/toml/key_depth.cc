#include "toml/key_depth.h"

#include <string>

namespace rivezara::toml {
namespace {

using errors::Error;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The characters of bare keys, and any byte of a multi-byte character, so that a key the
// library might take is never mistaken for the end of the text it can read.
bool IsBare(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' ||
         c == '-' || u >= 0x80;
}

// A character of a value that is not a string, an array or an inline table: a number, a
// boolean, a date or a time.
bool IsScalar(char c) {
  return !IsBlank(c) && std::string_view("\n#,[]{}\"'=").find(c) == std::string_view::npos;
}

enum class Key { kRead, kDeep, kNotToml };

// Where the scan stands: at the start of an expression, before a value, after one, before an
// element of an array, before a key of an inline table.
enum class State { kLine, kValue, kAfterValue, kArrayItem, kInlineKey };

class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {
    if (s_.starts_with("\xEF\xBB\xBF")) i_ = 3;
  }

  // Stops with no error at the end of the text and at the first thing that is not TOML.
  Error Run() {
    for (State state = State::kLine;;) {
      switch (state) {
        case State::kLine: {
          SkipBlanks();
          if (AtEnd()) return Error();
          if (Take('\n')) {
            ++line_;
            break;
          }
          if (Peek('#')) {
            SkipComment();
            break;
          }
          const bool header = Take('[');
          if (header) {
            SkipBlanks();
            (void)Take('[');  // an array-of-tables header
          }
          if (Key k = ReadKey(); k != Key::kRead) return Stop(k);
          if (header) {
            SkipComment();  // the closing brackets, a comment: the rest of the line
            break;
          }
          SkipBlanks();
          if (!Take('=')) return Error();
          state = State::kValue;
          break;
        }
        case State::kValue:
          if (!nest_.empty()) SkipGaps();
          SkipBlanks();
          if (AtEnd()) return Error();
          if (Take('[')) {
            nest_.push_back('[');
            state = State::kArrayItem;
          } else if (Take('{')) {
            nest_.push_back('{');
            state = State::kInlineKey;
          } else if (Peek('"') || Peek('\'')) {
            if (!SkipString()) return Error();
            state = State::kAfterValue;
          } else if (IsScalar(s_[i_])) {
            SkipScalar();
            state = State::kAfterValue;
          } else {
            return Error();
          }
          break;
        case State::kAfterValue:
          if (nest_.empty()) {
            SkipBlanks();
            if (AtEnd()) return Error();
            if (Peek('#')) {
              SkipComment();
            } else if (Take('\n')) {
              ++line_;
              state = State::kLine;
            } else if (IsScalar(s_[i_])) {
              SkipScalar();  // the time of a date-time written with a blank
            } else {
              return Error();
            }
            break;
          }
          SkipGaps();
          if (AtEnd()) return Error();
          if (Take(',')) {
            state = nest_.back() == '[' ? State::kArrayItem : State::kInlineKey;
          } else if (Take(nest_.back() == '[' ? ']' : '}')) {
            nest_.pop_back();
          } else if (IsScalar(s_[i_])) {
            SkipScalar();
          } else {
            return Error();
          }
          break;
        case State::kArrayItem:
          SkipGaps();
          if (Take(']')) {
            nest_.pop_back();
            state = State::kAfterValue;
          } else {
            state = State::kValue;
          }
          break;
        case State::kInlineKey:
          SkipGaps();
          if (Take('}')) {
            nest_.pop_back();
            state = State::kAfterValue;
            break;
          }
          if (Key k = ReadKey(); k != Key::kRead) return Stop(k);
          SkipBlanks();
          if (!Take('=')) return Error();
          state = State::kValue;
          break;
      }
    }
  }

 private:
  bool AtEnd() const { return i_ >= s_.size(); }
  bool Peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++i_;
    return true;
  }

  void SkipBlanks() {
    while (!AtEnd() && IsBlank(s_[i_])) ++i_;
  }
  // Up to the line feed that ends the line, or the end of the text.
  void SkipComment() {
    const size_t end = s_.find('\n', i_);
    i_ = end == std::string_view::npos ? s_.size() : end;
  }
  // Blanks, line feeds and comments, as arrays allow between their elements. Inline tables
  // do not, but the library refuses those that have them.
  void SkipGaps() {
    for (;;) {
      SkipBlanks();
      if (Take('\n')) {
        ++line_;
      } else if (Peek('#')) {
        SkipComment();
      } else {
        return;
      }
    }
  }
  void SkipScalar() {
    while (!AtEnd() && IsScalar(s_[i_])) ++i_;
  }

  // One string of any of the four kinds, at its opening quote; false when it does not end.
  bool SkipString() {
    const char quote = s_[i_];
    const std::string_view three = quote == '"' ? R"(""")" : "'''";
    if (s_.substr(i_).starts_with(three)) return SkipLongString(quote, three);
    ++i_;
    while (!AtEnd() && s_[i_] != '\n') {
      const char c = s_[i_++];
      if (c == quote) return true;
      if (c == '\\' && quote == '"' && !AtEnd() && s_[i_] != '\n') ++i_;
    }
    return false;
  }
  // A multi-line string: it ends at three quotes, and up to two more quotes beside them are
  // part of it.
  bool SkipLongString(char quote, std::string_view three) {
    i_ += 3;
    while (!AtEnd()) {
      if (s_.substr(i_).starts_with(three)) {
        i_ += 3;
        for (int extra = 0; extra < 2 && Take(quote); ++extra) {
        }
        return true;
      }
      const char c = s_[i_++];
      if (c == '\n') ++line_;
      if (c == '\\' && quote == '"' && !AtEnd()) {
        if (s_[i_] == '\n') ++line_;
        ++i_;
      }
    }
    return false;
  }

  // A key of bare, basic and literal parts joined by points.
  Key ReadKey() {
    key_line_ = line_;
    for (size_t parts = 1;; ++parts) {
      SkipBlanks();
      if (Peek('"') || Peek('\'')) {
        if (!SkipString()) return Key::kNotToml;
      } else if (!AtEnd() && IsBare(s_[i_])) {
        while (!AtEnd() && IsBare(s_[i_])) ++i_;
      } else {
        return Key::kNotToml;
      }
      if (parts > MaxDepth) return Key::kDeep;
      SkipBlanks();
      if (!Take('.')) return Key::kRead;
    }
  }

  Error Stop(Key k) const {
    if (k == Key::kNotToml) return Error();
    return errors::Errorf("toml: line {}: key of more than {} parts", key_line_, MaxDepth);
  }

  std::string_view s_;
  size_t i_ = 0;
  size_t line_ = 1;
  size_t key_line_ = 1;
  std::string nest_;  // '[' or '{' for each open array or inline table
};

}  // namespace

Error CheckKeyDepth(std::string_view text) { return Scanner(text).Run(); }

}  // namespace rivezara::toml

// The one error type of the tree: an immutable, cheap-to-copy value.
//
// An Error is either empty (no error) or carries a text, an optional cause, an identity
// (package-level error values such as ErrShardNotFound are compared by identity through
// any chain of wrapping) and an optional typed payload for error types that carry data.
#pragma once

#include <fmt/format.h>

#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace rivezara::errors {

struct ErrorRep;

class [[nodiscard]] Error {
 public:
  // The empty value: no error.
  Error() = default;

  // A fresh error with its own identity.
  static Error New(std::string text);

  // `text` is the whole text of the new error; `cause` is kept for Is and As.
  static Error Wrap(std::string text, Error cause);

  // A fresh error carrying a typed payload that As<T>() returns.
  template <class T>
  static Error WithPayload(std::string text, T payload, Error cause = Error());

  explicit operator bool() const { return rep_ != nullptr; }
  bool ok() const { return rep_ == nullptr; }

  // The error's text; empty for no error.
  const std::string& Text() const;
  const Error& Cause() const;

  // True when this error or any error in its chain of causes is `target` itself.
  bool Is(const Error& target) const;

  // The first payload of type T in the chain, or nullptr.
  template <class T>
  const T* As() const;

  // Same identity (not same text).
  bool operator==(const Error& other) const { return rep_ == other.rep_; }

 private:
  explicit Error(std::shared_ptr<const ErrorRep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<const ErrorRep> rep_;
};

struct ErrorRep {
  std::string text;
  Error cause;
  std::any payload;
};

template <class T>
Error Error::WithPayload(std::string text, T payload, Error cause) {
  return Error(std::make_shared<const ErrorRep>(
      ErrorRep{std::move(text), std::move(cause), std::any(std::move(payload))}));
}

template <class T>
const T* Error::As() const {
  for (const ErrorRep* r = rep_.get(); r != nullptr; r = r->cause.rep_.get()) {
    if (const T* p = std::any_cast<T>(&r->payload)) return p;
  }
  return nullptr;
}

// Formats like fmt::format and makes a fresh error of the result.
template <class... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error::New(fmt::format(format, std::forward<Args>(args)...));
}

// A broken internal invariant: prints the message and aborts the process.
[[noreturn]] void Panic(std::string_view message);

}  // namespace rivezara::errors

template <>
struct fmt::formatter<rivezara::errors::Error> : fmt::formatter<std::string_view> {
  auto format(const rivezara::errors::Error& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.Text(), ctx);
  }
};

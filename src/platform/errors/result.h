// Result<T>: a value or an Error.
#pragma once

#include <utility>
#include <variant>

#include "platform/errors/errors.h"

namespace rivezara::errors {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}     // NOLINT: implicit
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {  // NOLINT: implicit
    if (!std::get<1>(v_)) Panic("Result built from an empty error");
  }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const Error& error() const {
    static const Error kNone;
    return ok() ? kNone : std::get<1>(v_);
  }

  T& value() & { return std::get<0>(Checked()); }
  const T& value() const& { return std::get<0>(Checked()); }
  T&& value() && { return std::get<0>(std::move(Checked())); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Error>& Checked() {
    if (!ok()) Panic("value of a failed Result: " + std::get<1>(v_).Text());
    return v_;
  }
  const std::variant<T, Error>& Checked() const {
    if (!ok()) Panic("value of a failed Result: " + std::get<1>(v_).Text());
    return v_;
  }
  std::variant<T, Error> v_;
};

}  // namespace rivezara::errors

#define RZ_CONCAT_INNER_(a, b) a##b
#define RZ_CONCAT_(a, b) RZ_CONCAT_INNER_(a, b)

// Returns the Error of `expr` (an Error) from the enclosing function when it is set.
#define RZ_RETURN_IF_ERROR(expr)                                    \
  do {                                                              \
    if (::rivezara::errors::Error rz_err_ = (expr)) return rz_err_; \
  } while (0)

// `lhs = value of expr` (a Result), or returns its error from the enclosing function.
#define RZ_ASSIGN_OR_RETURN(lhs, expr) \
  RZ_ASSIGN_OR_RETURN_IMPL_(RZ_CONCAT_(rz_result_, __LINE__), lhs, expr)
#define RZ_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr) \
  auto tmp = (expr);                              \
  if (!tmp.ok()) return tmp.error();              \
  lhs = std::move(tmp).value()

/*
 * Builds and reads errors as shared immutable nodes linked through their causes, so a lookup by
 * identity is a walk that compares node addresses.
 */
#include "platform/errors/errors.h"

#include <cstdio>
#include <cstdlib>

namespace rivezara::errors {

Error Error::New(std::string text) {
  return Error(std::make_shared<const ErrorRep>(ErrorRep{std::move(text), Error(), std::any()}));
}

Error Error::Wrap(std::string text, Error cause) {
  return Error(
      std::make_shared<const ErrorRep>(ErrorRep{std::move(text), std::move(cause), std::any()}));
}

const std::string& Error::Text() const {
  static const std::string kEmpty;
  return rep_ ? rep_->text : kEmpty;
}

const Error& Error::Cause() const {
  static const Error kNone;
  return rep_ ? rep_->cause : kNone;
}

bool Error::Is(const Error& target) const {
  // An empty target matches only an empty error. The loop alone would answer false even for two
  // empty errors, as neither has a node to compare.
  if (!target) return !*this;
  for (const ErrorRep* r = rep_.get(); r != nullptr; r = r->cause.rep_.get()) {
    if (r == target.rep_.get()) return true;
  }
  return false;
}

void Panic(std::string_view message) {
  std::fprintf(stderr, "panic: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace rivezara::errors

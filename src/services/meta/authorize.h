// Why a base user may not run a query: the payload of the error AuthorizeQuery returns.
#pragma once

#include <string>

#include "platform/errors/errors.h"

namespace rivezara::services::meta {

// Find it with err.As<ErrAuthorize>(). Its text (the error's text) is "%s not authorized
// to execute %s" with User and Message, or Message alone when User is empty.
struct ErrAuthorize {
  std::string Query;     // the refused query's canonical text (it never shows passwords)
  std::string User;      // the user's name
  std::string Database;  // the database the query was run against
  std::string Message;   // why

  std::string Text() const;
};

// The error carrying `e` as its payload, with e.Text() as its text.
errors::Error NewErrAuthorize(ErrAuthorize e);

}  // namespace rivezara::services::meta

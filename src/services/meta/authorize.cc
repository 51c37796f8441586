/*
 * Decides whether a user may run a query by asking each statement which privileges it needs and
 * comparing them with what the user holds. The first privilege that is missing ends the check with
 * an ErrAuthorize payload that names the statement.
 */
#include "services/meta/authorize.h"

#include <fmt/format.h>

#include "rorozeze/statement.h"
#include "services/meta/data.h"

namespace rivezara::services::meta {

std::string ErrAuthorize::Text() const {
  if (User.empty()) return Message;
  return ::fmt::format("{} not authorized to execute {}", User, Message);
}

errors::Error NewErrAuthorize(ErrAuthorize e) {
  // The text is built first because e is moved from in the next call, whose arguments have no
  // fixed order of evaluation.
  std::string text = e.Text();
  return errors::Error::WithPayload(std::move(text), std::move(e));
}

errors::Error UserInfo::AuthorizeQuery(std::string_view database,
                                       const rorozeze::Query& query) const {
  if (Admin) return {};
  auto refuse = [&](std::string message) {
    return NewErrAuthorize({query.String(), Name, std::string(database), std::move(message)});
  };
  for (const rorozeze::StatementPtr& stmt : *query.statements) {
    // A statement that cannot name its privileges ends the check with its own error, without an
    // ErrAuthorize payload.
    RZ_ASSIGN_OR_RETURN(const rorozeze::ExecutionPrivileges privileges, stmt->RequiredPrivileges());
    for (const rorozeze::ExecutionPrivilege& p : privileges) {
      if (p.Admin) {
        return refuse(::fmt::format("statement '{}', requires admin privilege", stmt->String()));
      }
      // A privilege without a database name applies to the one the query runs against.
      const std::string_view db = p.Name.empty() ? database : std::string_view(p.Name);
      if (!AuthorizeDatabase(p.Privilege, db)) {
        return refuse(::fmt::format("statement '{}', requires {} on {}", stmt->String(),
                                    rorozeze::String(p.Privilege), db));
      }
    }
  }
  return {};
}

}  // namespace rivezara::services::meta

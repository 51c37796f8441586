// The operations every kind of user answers: the base catalogue's users (UserInfo here)
// and the cluster document's (meta::UserInfo), as the query engine asks them.
#pragma once

#include <string>
#include <string_view>

#include "models/tags.h"
#include "platform/errors/errors.h"
#include "rorozeze/privilege.h"

namespace rivezara::rorozeze {
class Query;
}  // namespace rivezara::rorozeze

namespace rivezara::services::meta {

// Slots in this order; the first four are also the query engine's view of a user.
class User {
 public:
  virtual ~User() = default;
  virtual bool AuthorizeDatabase(rorozeze::Privilege p, std::string_view database) const = 0;
  virtual errors::Error AuthorizeQuery(std::string_view database,
                                       const rorozeze::Query& query) const = 0;
  virtual bool AuthorizeSeriesRead(std::string_view database, std::string_view measurement,
                                   const models::Tags& tags) const = 0;
  virtual bool AuthorizeSeriesWrite(std::string_view database, std::string_view measurement,
                                    const models::Tags& tags) const = 0;
  virtual bool AuthorizeUnrestricted() const = 0;
  virtual const std::string& ID() const = 0;
};

// A user record as a User. The records stay plain values (copied, compared, built field by
// field), so they are presented through this view rather than deriving from User. It views
// the record, which must outlive it and stay where it is (a change of the document that
// moves its users ends the view's use).
template <class Record>
class UserView final : public User {
 public:
  explicit UserView(const Record& r) : r_(r) {}
  bool AuthorizeDatabase(rorozeze::Privilege p, std::string_view database) const override {
    return r_.AuthorizeDatabase(p, database);
  }
  errors::Error AuthorizeQuery(std::string_view database,
                               const rorozeze::Query& query) const override {
    return r_.AuthorizeQuery(database, query);
  }
  bool AuthorizeSeriesRead(std::string_view database, std::string_view measurement,
                           const models::Tags& tags) const override {
    return r_.AuthorizeSeriesRead(database, measurement, tags);
  }
  bool AuthorizeSeriesWrite(std::string_view database, std::string_view measurement,
                            const models::Tags& tags) const override {
    return r_.AuthorizeSeriesWrite(database, measurement, tags);
  }
  bool AuthorizeUnrestricted() const override { return r_.AuthorizeUnrestricted(); }
  const std::string& ID() const override { return r_.ID(); }

 private:
  const Record& r_;
};

}  // namespace rivezara::services::meta

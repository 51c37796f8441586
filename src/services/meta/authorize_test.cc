/*
 * Checks query authorisation with small hand-built statements, comparing both the error text and
 * the payload behind it. The helpers build SELECT and CREATE USER statements and gather them into
 * a query; the tests then run it as an administrator or as a user with given privileges. Further
 * tests cover errors raised by a statement itself, calls through the User interface and the error
 * text on its own.
 */
#include "services/meta/authorize.h"

#include <gtest/gtest.h>

#include "rorozeze/admin.h"
#include "rorozeze/statement.h"
#include "rorozeze/test_statements.h"
#include "services/meta/data.h"
#include "services/meta/user.h"

namespace rivezara::services::meta {
namespace {

namespace tn = rorozeze::test_nodes;
using rorozeze::AllPrivileges;
using rorozeze::ReadPrivilege;
using rorozeze::WritePrivilege;

// SELECT v FROM <db>..cpu, optionally INTO <into_db>..out.
rorozeze::StatementPtr Select(std::string db, std::string into_db = "-") {
  // The "-" default stands for no INTO clause, since an empty into_db is a real case: a target in
  // the query's own database.
  auto s = tn::Select(tn::Ref("v"), tn::Meas(std::move(db), "", "cpu"));
  if (into_db != "-") {
    s->target = std::make_unique<rorozeze::Target>(tn::Meas(std::move(into_db), "", "out"));
  }
  return s;
}

rorozeze::StatementPtr CreateUser() {
  auto s = std::make_unique<rorozeze::CreateUserStatement>();
  s->name = "eve";
  // Given a real value so that the table test can look for it in the error text.
  s->password = "s3cret";
  return s;
}

template <class... S>
std::unique_ptr<rorozeze::Query> QueryOf(S... statements) {
  // The fold below appends the statements in argument order, which matters because authorisation
  // stops at the first refusal.
  auto q = std::make_unique<rorozeze::Query>();
  (q->statements->push_back(std::move(statements)), ...);
  return q;
}

TEST(AuthorizeQueryTest, Table) {
  struct Case {
    const char* name;
    bool admin;
    std::map<std::string, rorozeze::Privilege> held;
    // A function rather than a query, because the cases are copied out of an initializer list and
    // a unique_ptr cannot be copied.
    std::function<std::unique_ptr<rorozeze::Query>()> query;
    std::string err;  // empty: allowed
  };
  const std::map<std::string, rorozeze::Privilege> read_db0 = {{"db0", ReadPrivilege}};
  // Each query runs against db0. In the second case the SELECT is allowed, yet the CREATE USER
  // after it refuses the whole query. An INTO needs WRITE on its target as well as READ on the
  // source, so READ on db0 alone fails there. With an empty database name the message still says
  // db0, while the quoted statement shows only cpu.
  const std::vector<Case> cases = {
      {"admin runs anything", true, {}, [] { return QueryOf(CreateUser()); }, ""},
      {"admin statement", false, read_db0, [] { return QueryOf(Select("db0"), CreateUser()); },
       "bob not authorized to execute statement 'CREATE USER eve WITH PASSWORD [REDACTED]', "
       "requires admin privilege"},
      {"read on the named database", false, read_db0, [] { return QueryOf(Select("db0")); }, ""},
      {"read on the default database", false, read_db0, [] { return QueryOf(Select("")); }, ""},
      {"read elsewhere", false, read_db0, [] { return QueryOf(Select("db1")); },
       "bob not authorized to execute statement 'SELECT v FROM db1..cpu', requires READ on db1"},
      {"write needed for INTO", false, read_db0, [] { return QueryOf(Select("db0", "db0")); },
       "bob not authorized to execute statement 'SELECT v INTO db0..out FROM db0..cpu', "
       "requires WRITE on db0"},
      {"all privileges",
       false,
       {{"db0", AllPrivileges}},
       [] { return QueryOf(Select("db0", "")); },
       ""},
      {"write does not give read",
       false,
       {{"db0", WritePrivilege}},
       [] { return QueryOf(Select("")); },
       "bob not authorized to execute statement 'SELECT v FROM cpu', requires READ on db0"},
  };
  for (const Case& c : cases) {
    const UserInfo u{"bob", "hash-never-shown", c.admin, c.held};
    const std::unique_ptr<rorozeze::Query> q = c.query();
    Error err = u.AuthorizeQuery("db0", *q);
    // An allowed query returns an Error with empty text, which matches the empty err of its case.
    EXPECT_EQ(err.Text(), c.err) << c.name;
    if (!err) continue;
    const ErrAuthorize* why = err.As<ErrAuthorize>();
    ASSERT_NE(why, nullptr) << c.name;
    EXPECT_EQ(why->User, "bob");
    EXPECT_EQ(why->Database, "db0");
    EXPECT_EQ(why->Query, q->String());
    // Neither the user's stored hash nor the password inside a statement may show up in the
    // message.
    EXPECT_EQ(err.Text().find("hash-never-shown"), std::string::npos);
    EXPECT_EQ(err.Text().find("s3cret"), std::string::npos);
  }
}

TEST(AuthorizeQueryTest, StatementErrorsPassUnchangedAndStopTheCheck) {
  auto broken = tn::Select(tn::Ref("v"), tn::Meas("db0", "", "cpu"));
  // A null source makes RequiredPrivileges fail for this statement.
  broken->sources->push_back(nullptr);
  const UserInfo u{"bob", "h", false, {}};
  const auto q = QueryOf(std::move(broken), CreateUser());
  // CREATE USER comes second and would be refused with another text, so this result shows that the
  // loop ended at the first statement.
  EXPECT_EQ(u.AuthorizeQuery("db0", *q).Text(), "invalid source: <nil>");
  // An administrator is not asked about statements at all.
  const UserInfo admin{"root", "h", true, {}};
  EXPECT_FALSE(admin.AuthorizeQuery("db0", *q));
}

TEST(AuthorizeQueryTest, ThroughTheUserInterface) {
  const UserInfo record{"bob", "h", false, {{"db0", ReadPrivilege}}};
  // The view lets the plain record be used through the User interface, so the calls below go
  // through User.
  const UserView<UserInfo> view(record);
  const User& u = view;
  EXPECT_EQ(u.ID(), "bob");
  EXPECT_TRUE(u.AuthorizeDatabase(ReadPrivilege, "db0"));
  EXPECT_FALSE(u.AuthorizeQuery("db0", *QueryOf(CreateUser())).ok());
  // Passes although the record holds only READ on db0, so this call does not depend on a write
  // privilege.
  EXPECT_TRUE(u.AuthorizeSeriesWrite("db0", "m", {}));
  EXPECT_FALSE(u.AuthorizeUnrestricted());
}

TEST(AuthorizeQueryTest, ErrorWithoutUserIsTheMessage) {
  // The fields are the query, user, database and message, in that order; here the user is empty.
  EXPECT_EQ(NewErrAuthorize({"q", "", "db", "why"}).Text(), "why");
  EXPECT_EQ(NewErrAuthorize({"q", "u", "db", "why"}).Text(), "u not authorized to execute why");
}

}  // namespace
}  // namespace rivezara::services::meta

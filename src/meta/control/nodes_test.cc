/*
 * Checks the client's node operations against stub servers: the requests they send, the arguments
 * they refuse, which failures are final and how answers turn into records. Most tests walk a table
 * whose rows hold a Call, a function that runs one operation and reduces its outcome to an Error.
 * Two outcomes recur in the error texts: "operation exited with error" after a single request for
 * a final failure, and "operation timed out with error" after several requests for one that was
 * retried.
 */
#include <gtest/gtest.h>

#include "meta/control/client.h"
#include "meta/control/client_testing.h"

namespace rivezara::meta::control {
namespace {

using Call = std::function<errors::Error(Client&)>;

// Drops the value of a Result so that operations with different return types fit the one Call
// signature. Success becomes a default Error, whose ok() is true.
template <class T>
errors::Error ErrorOf(const errors::Result<T>& r) {
  return r.ok() ? errors::Error() : r.error();
}

TEST(NodeRequests, LinesAndBodies) {
  struct Case {
    const char* name;
    Call call;
    // `path` registers the stub's answer and has no query, while `line` is the full request line,
    // query included, as in "GET /ping?all=true".
    std::string method, path;
    int status;
    std::string line, body;
    // False only for leave, the one request in the table sent without a Content-Type; the GET
    // requests do carry one.
    bool content_type;
  } cases[] = {
      {"add data", [](Client& c) { return ErrorOf(c.AddDataNode("d:8088")); }, "POST", "/add-data",
       200, "POST /add-data", "addr=d%3A8088", true},
      {"add meta", [](Client& c) { return ErrorOf(c.AddMetaNode("m:8091")); }, "POST", "/join", 200,
       "POST /join", "addr=m%3A8091", true},
      {"leave", [](Client& c) { return c.LeaveCluster(); }, "POST", "/leave", 204, "POST /leave",
       "", false},
      {"lease", [](Client& c) { return ErrorOf(c.Lease("cq", -1)); }, "GET", "/lease", 200,
       "GET /lease?name=cq&nodeid=-1", "", true},
      {"ping", [](Client& c) { return ErrorOf(c.Ping(false)); }, "GET", "/ping", 200, "GET /ping",
       "", true},
      {"ping all", [](Client& c) { return ErrorOf(c.Ping(true)); }, "GET", "/ping", 200,
       "GET /ping?all=true", "", true},
      {"remove meta", [](Client& c) { return c.RemoveMetaNode("m:8091", "m:8089", false); }, "POST",
       "/remove", 200, "POST /remove", "force=false&httpAddr=m%3A8091&tcpAddr=m%3A8089", true},
      {"status", [](Client& c) { return ErrorOf(c.Status("")); }, "GET", "/status", 200,
       "GET /status", "", true},
      {"update", [](Client& c) { return ErrorOf(c.UpdateDataNode("o:1", "n:2")); }, "POST",
       "/update-data", 200, "POST /update-data", "newAddr=n%3A2&oldAddr=o%3A1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MetaStub stub;
    // An empty object is enough for each record type used here, since missing keys are no error
    // and leave the members at their defaults.
    stub.On(c.method, c.path, {Answer(c.status, "{}")});
    auto client = PatientClientFor(stub);
    errors::Error err = c.call(*client);
    EXPECT_TRUE(err.ok()) << err.Text();
    auto reqs = stub.Requests();
    // A success must not be repeated, so one call means one request.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Line(), c.line);
    EXPECT_EQ(reqs[0].body, c.body);
    EXPECT_EQ(reqs[0].HasHeader("Content-Type"), c.content_type);
  }
}

// The arguments are checked before anything is sent. The last two rows show that an update needs
// both addresses and gives the same text for either.
TEST(NodeRequests, MissingArgumentsSendNothing) {
  struct Case {
    Call call;
    const char* text;
  } cases[] = {
      {[](Client& c) { return ErrorOf(c.AddDataNode("")); }, "tcpAddr value is empty"},
      {[](Client& c) { return ErrorOf(c.AddMetaNode("")); }, "httpAddr value is empty"},
      {[](Client& c) { return c.RemoveDataNode("", true); }, "addr value is empty"},
      {[](Client& c) { return c.RemoveMetaNode("", "t:1", true); }, "httpAddr value is empty"},
      {[](Client& c) { return ErrorOf(c.DataNodeStatus("")); }, "httpAddr is required"},
      {[](Client& c) { return ErrorOf(c.Lease("", 1)); }, "lease name is empty"},
      {[](Client& c) { return ErrorOf(c.UpdateDataNode("", "n:1")); }, "addr value is empty"},
      {[](Client& c) { return ErrorOf(c.UpdateDataNode("o:1", "")); }, "addr value is empty"},
  };
  MetaStub stub;
  auto client = ClientFor(stub);
  for (const Case& c : cases) EXPECT_EQ(c.call(*client).Text(), c.text);
  // One stub serves all the rows, so a request from any of them would show up here.
  EXPECT_TRUE(stub.Requests().empty());
}

// The same status can be final for one operation and not for another: a 409 ends adding a meta
// node but is retried when adding a data node, and a 5xx is final for both adds and for an update
// but not for a removal. For an update with a 400 the wording decides, and "Required" with a
// capital does not match.
TEST(NodeAnswers, FatalRulesDifferPerOperation) {
  Call add_data = [](Client& c) { return ErrorOf(c.AddDataNode("d:1")); };
  Call add_meta = [](Client& c) { return ErrorOf(c.AddMetaNode("m:1")); };
  Call update = [](Client& c) { return ErrorOf(c.UpdateDataNode("o:1", "n:1")); };
  Call remove = [](Client& c) { return c.RemoveDataNode("d:1", false); };
  struct Case {
    const char* name;
    Call call;
    std::string path;
    int status;
    std::string message;
    bool fatal;
  } cases[] = {
      {"add data 403", add_data, "/add-data", 403, "denied", true},
      {"add data 503", add_data, "/add-data", 503, "down", true},
      {"add data 404", add_data, "/add-data", 404, "missing", false},
      {"add data 409", add_data, "/add-data", 409, "taken", false},
      {"add meta 409", add_meta, "/join", 409, "taken", true},
      {"add meta 400", add_meta, "/join", 400, "bad", true},
      {"add meta 302", add_meta, "/join", 302, "moved", false},
      {"update 400 required", update, "/update-data", 400, "oldAddr is required", true},
      {"update 400 other", update, "/update-data", 400, "Required field", false},
      {"update 503", update, "/update-data", 503, "anything", true},
      {"remove 500", remove, "/remove-data", 500, "down", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MetaStub stub;
    // The message is pasted into the JSON unescaped, so the rows must not use quotes or
    // backslashes in it.
    stub.On("POST", c.path, {Answer(c.status, R"({"error":")" + c.message + R"("})")});
    // The retried rows need a client that gives up, since the stub repeats the same failure for as
    // long as it is asked.
    auto client = c.fatal ? PatientClientFor(stub) : ClientFor(stub);
    errors::Error err = c.call(*client);
    auto reqs = stub.Requests();
    if (c.fatal) {
      EXPECT_EQ(err.Text(), "operation exited with error: " + c.message);
      EXPECT_EQ(reqs.size(), 1u);
      // The prefix wraps the failure without hiding it: the Error record with its status code can
      // still be reached through As.
      ASSERT_NE(err.As<Error>(), nullptr);
      EXPECT_EQ(err.As<Error>()->Code, c.status);
    } else {
      EXPECT_EQ(err.Text(), "operation timed out with error: " + c.message);
      EXPECT_GT(reqs.size(), 1u);
    }
  }
}

// None of these failures is final under its operation's rule, so each one is repeated and surfaces
// as a TimeoutError around the last failure.
TEST(NodeAnswers, SpecialAndMalformedAnswersAreRetried) {
  struct Case {
    const char* name;
    Call call;
    std::string method, path;
    StubReply reply;
    // Only the start of the expected text, because a JSON failure goes on with details after
    // "json: ".
    std::string text;
  } cases[] = {
      {"empty cluster", [](Client& c) { return ErrorOf(c.ShowCluster()); }, "GET", "/show-cluster",
       Answer(204), "operation timed out with error: cluster is empty"},
      {"lease conflict", [](Client& c) { return ErrorOf(c.Lease("l", 2)); }, "GET", "/lease",
       Answer(409, R"({"error":"ignored"})"),
       "operation timed out with error: another node owns the lease"},
      {"empty error body", [](Client& c) { return c.LeaveCluster(); }, "POST", "/leave",
       Answer(500), "operation timed out with error: "},
      {"non-JSON error body", [](Client& c) { return c.LeaveCluster(); }, "POST", "/leave",
       Answer(502, "<html>bad gateway</html>"), "operation timed out with error: json: "},
      {"non-JSON record", [](Client& c) { return ErrorOf(c.Status("")); }, "GET", "/status",
       Answer(200, "not json"), "operation timed out with error: json: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MetaStub stub;
    stub.On(c.method, c.path, {c.reply});
    auto client = ClientFor(stub);
    errors::Error err = c.call(*client);
    ASSERT_FALSE(err.ok());
    EXPECT_TRUE(err.Text().starts_with(c.text)) << err.Text();
    EXPECT_NE(err.As<TimeoutError>(), nullptr);
    // More than one request proves the retry; the exact number depends on timing and is not fixed
    // here.
    EXPECT_GT(stub.Requests().size(), 1u);
  }
}

// The 403 alone makes the failure final. With no body there is no message, so the text ends right
// after the prefix and its space.
TEST(NodeAnswers, EmptyFatalBodyLeavesAnEmptyMessage) {
  MetaStub stub;
  stub.On("POST", "/add-data", {Answer(403)});
  EXPECT_EQ(PatientClientFor(stub)->AddDataNode("d:1").error().Text(),
            "operation exited with error: ");
}

TEST(NodeRecords, DecodedFromAnswers) {
  // Two servers, because the data node's status is asked from the node itself while everything
  // else goes to the meta node. Both answer on /status, so a request sent to the wrong one would
  // decode the wrong record.
  MetaStub meta, data;
  meta.On("GET", "/status",
          {Answer(200, R"({"nodeType":"meta","leader":"m:8089","peers":["a","b"]})")});
  // The key "TCPBIND" still fills the member bound as "tcpBind": keys are matched without regard
  // to case.
  data.On("GET", "/status",
          {Answer(200, R"({"nodeType":"data","nodeStatus":"joined","metaAddrs":["m:8091"],)"
                       R"("TCPBIND":":8088"})")});
  meta.On("GET", "/lease",
          {Answer(200, R"({"name":"cq","expiration":"2026-01-02T03:04:05.5+02:00","owner":7})")});
  meta.On("GET", "/ping", {Answer(200, R"({"id":1,"addr":"m:8091"})")});
  auto c = PatientClientFor(meta);

  // The empty address selects the meta stub the client was made for.
  auto status = c->Status("");
  ASSERT_TRUE(status.ok()) << status.error().Text();
  EXPECT_EQ(status->Leader, "m:8089");
  EXPECT_EQ(status->Peers, (std::vector<std::string>{"a", "b"}));

  auto node = c->DataNodeStatus(data.Addr());
  ASSERT_TRUE(node.ok()) << node.error().Text();
  EXPECT_EQ(node->Status, "joined");
  EXPECT_EQ(node->TCPBind, ":8088");
  EXPECT_EQ(node->MetaHTTPAddrs, std::vector<std::string>{"m:8091"});
  // Shows that the request reached the data node's own address.
  EXPECT_EQ(data.Requests().size(), 1u);

  auto lease = c->Lease("cq", 7);
  ASSERT_TRUE(lease.ok()) << lease.error().Text();
  EXPECT_EQ(lease->Owner, 7u);
  // Both the fraction of a second and the +02:00 offset survive decoding; the time is not
  // converted to UTC.
  EXPECT_EQ(lease->Expiration.FormatRFC3339Nano(), "2026-01-02T03:04:05.5+02:00");

  auto addr = c->Ping(false);
  ASSERT_TRUE(addr.ok());
  EXPECT_EQ(*addr, "m:8091");
}

// The body is not JSON, yet both statuses succeed, because leaving does not decode the answer.
TEST(NodeRecords, LeaveAcceptsOkAndNoContent) {
  for (int status : {200, 204}) {
    MetaStub stub;
    stub.On("POST", "/leave", {Answer(status, "ignored")});
    EXPECT_TRUE(PatientClientFor(stub)->LeaveCluster().ok()) << status;
  }
}

}  // namespace
}  // namespace rivezara::meta::control

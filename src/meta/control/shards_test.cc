/*
 * Checks the client's shard requests and its metadata snapshot calls against a stub HTTP server:
 * what is sent, which answers are retried, and what is left in the output arguments. A test
 * scripts the stub's answers for a method and path, makes the call, then compares the error text,
 * the output and the requests the stub recorded. The error's prefix tells how a call ended:
 * "operation exited with error" for a failure that stopped it at once, "operation timed out with
 * error" for one retried until the time ran out.
 */
#include <gtest/gtest.h>

#include "meta/control/client.h"
#include "meta/control/client_testing.h"

namespace rivezara::meta::control {
namespace {

// Bodies are compared as exact text: keys in alphabetical order, the colon of an address as %3A.
// The ID in the kill case is the largest uint64_t, which a detour through a signed type would
// spoil.
TEST(ShardRequests, FormsOfThePosts) {
  struct Case {
    const char* name;
    std::function<errors::Error(Client&)> call;
    std::string path, body;
  } cases[] = {
      {"copy", [](Client& c) { return c.CopyShard("a:8088", "b:8088", 12); }, "/copy-shard",
       "dest=b%3A8088&shard=12&src=a%3A8088"},
      {"kill", [](Client& c) { return c.KillCopyShard("a:1", "b:1", 18446744073709551615u); },
       "/kill-copy-shard", "dest=b%3A1&shard=18446744073709551615&src=a%3A1"},
      {"remove", [](Client& c) { return c.RemoveShard("a:1", 3); }, "/remove-shard",
       "shard=3&src=a%3A1"},
      {"truncate 2m", [](Client& c) { return c.TruncateShards(2 * time::Minute); },
       "/truncate-shards", "delay=2m0s"},
      {"truncate 0", [](Client& c) { return c.TruncateShards(0); }, "/truncate-shards", "delay=0s"},
      {"truncate 1.5s", [](Client& c) { return c.TruncateShards(1500 * time::Millisecond); },
       "/truncate-shards", "delay=1.5s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MetaStub stub;
    stub.On("POST", c.path, {Answer(204)});
    errors::Error err = c.call(*PatientClientFor(stub));
    EXPECT_TRUE(err.ok()) << err.Text();
    auto reqs = stub.Requests();
    // A single request shows that the 204 was accepted at the first attempt.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Line(), "POST " + c.path);
    EXPECT_EQ(reqs[0].body, c.body);
  }
}

// Each call leaves one address empty, on either side for the two copy calls. The stub has no
// answers scripted, and its empty request list shows that the check comes before any traffic.
TEST(ShardRequests, MissingAddressesSendNothing) {
  MetaStub stub;
  auto c = ClientFor(stub);
  EXPECT_TRUE(c->CopyShard("", "b:1", 1).Is(ErrAddressMissing));
  EXPECT_TRUE(c->KillCopyShard("a:1", "", 1).Is(ErrAddressMissing));
  EXPECT_TRUE(c->RemoveShard("", 1).Is(ErrAddressMissing));
  EXPECT_TRUE(stub.Requests().empty());
}

TEST(ShardAnswers, CopyMakesOneAttemptWhateverHappens) {
  MetaStub stub;
  // 200 is not the 204 a copy needs, so the answer is a failure, and its text comes from the
  // "error" field of the body.
  stub.On("POST", "/copy-shard", {Answer(200, R"({"error":"not a success"})")});
  EXPECT_EQ(PatientClientFor(stub)->CopyShard("a:1", "b:1", 1).Text(),
            "operation exited with error: not a success");
  EXPECT_EQ(stub.Requests().size(), 1u);

  // The stub dies with the inner block while its address lives on here, so the copy below is sent
  // to a place where nothing answers.
  std::string addr;
  {
    MetaStub gone;
    addr = gone.Addr();
  }
  auto start = std::chrono::steady_clock::now();
  errors::Error err = NewClient(addr)->CopyShard("a:1", "b:1", 1);
  EXPECT_TRUE(err.Text().starts_with("operation exited with error: Post ")) << err.Text();
  // With no stub left to count requests, the short elapsed time is what shows that the failed
  // connection was not retried.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// The counterpart to the copy: a removal answered with the wrong status is an ordinary failure and
// is posted again. The body is empty, so nothing follows the colon in the error text.
TEST(ShardAnswers, PostsAnsweredOkAreRetried) {
  MetaStub stub;
  stub.On("POST", "/remove-shard", {Answer(200)});
  EXPECT_EQ(ClientFor(stub)->RemoveShard("a:1", 1).Text(), "operation timed out with error: ");
  EXPECT_GT(stub.Requests().size(), 1u);
}

// An array of one row, shared by the tests below. ShardID is a plain JSON number here, while the
// shard listing writes its IDs as strings.
const char kCopy[] = R"([{"Source":"a:1","Dest":"b:1","Database":"db","Policy":"rp","ShardID":4,)"
                     R"("TotalSize":100,"CurrentSize":40,"StartedAt":"2026-03-01T10:00:00Z"}])";

TEST(ShardAnswers, CopyStatus) {
  MetaStub stub;
  stub.On("GET", "/copy-shard-status", {Answer(200, kCopy)});
  std::vector<CopyShardStatus> rows;
  ASSERT_TRUE(PatientClientFor(stub)->CopyShardStatus(rows).ok());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ShardID, 4u);
  EXPECT_EQ(rows[0].CurrentSize, 40u);
  EXPECT_EQ(rows[0].StartedAt.FormatRFC3339(), "2026-03-01T10:00:00Z");

  // rows still holds the row of the first answer, so finding it empty afterwards shows that the
  // call clears what it was given.
  stub.On("GET", "/copy-shard-status", {Answer(204)});
  ASSERT_TRUE(PatientClientFor(stub)->CopyShardStatus(rows).ok());
  EXPECT_TRUE(rows.empty());

  // Partial answers keep being asked for; the last rows come back with the time-out.
  stub.On("GET", "/copy-shard-status", {Answer(206, kCopy)});
  errors::Error err = PartialAnswerClientFor(stub)->CopyShardStatus(rows);
  EXPECT_EQ(err.Text(), "operation timed out with error: partial response");
  // Each 206 is decoded into the same vector; one row means that a decoding replaces the rows
  // instead of adding to them.
  EXPECT_EQ(rows.size(), 1u);
}

// Rows come only from an answer that decoded in full: a failed decoding never shows as
// rows holding values the node did not send, nor drops the rows of an earlier answer.
TEST(ShardAnswers, CopyStatusKeepsOnlyRowsOfAnswersDecodedInFull) {
  // Drops the first and last character, the array's brackets, leaving the bare row to build a
  // longer array from.
  const std::string ok_row = std::string(kCopy).substr(1, std::string(kCopy).size() - 2);
  // Leaves both the array and the row open; a case adds its faulty fields and closes them.
  const std::string prefix = R"([{"Source":"a:1","Dest":"b:1","Database":"db","Policy":"rp",)";
  struct Case {
    std::string name, malformed, error;
  } cases[] = {
      {"id as text",
       prefix +
           R"("ShardID":"4","TotalSize":100,"CurrentSize":40,"StartedAt":"2026-03-01T10:00:00Z"}])",
       R"(json: cannot unmarshal string into field "ShardID" of type uint64)"},
      {"negative size", prefix + R"("ShardID":4,"TotalSize":-1}])", "json: cannot unmarshal"},
      {"bad time", prefix + R"("ShardID":4,"StartedAt":"yesterday"}])", "json: field"},
      {"second row bad", "[" + ok_row + R"(,{"ShardID":"5"}])", "json: cannot unmarshal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string timed_out = "operation timed out with error: " + c.error;
    MetaStub stub;
    stub.On("GET", "/copy-shard-status", {Answer(200, c.malformed)});
    std::vector<CopyShardStatus> rows;
    errors::Error err = ClientFor(stub)->CopyShardStatus(rows);
    EXPECT_TRUE(err.Text().starts_with(timed_out)) << err.Text();
    // This matters most for "second row bad", where a complete, valid row comes before the fault
    // and must not be kept either.
    EXPECT_TRUE(rows.empty());

    // The rows of a partial answer outlive the answers after it that fail to decode.
    stub.On("GET", "/copy-shard-status", {Answer(206, kCopy), Answer(200, c.malformed)});
    // The time-out reports the decoding error of a later answer, while the row can only come from
    // the 206 before it, since rows was empty until now.
    err = PartialAnswerClientFor(stub)->CopyShardStatus(rows);
    EXPECT_TRUE(err.Text().starts_with(timed_out)) << err.Text();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ShardID, 4u);
    // The values are checked besides the count because the malformed answers carry rows too:
    // decoding straight into rows could leave a mixture, such as a TotalSize disturbed by the -1
    // case.
    EXPECT_EQ(rows[0].TotalSize, 100u);
    EXPECT_EQ(rows[0].StartedAt.FormatRFC3339(), "2026-03-01T10:00:00Z");
  }
}

// All IDs, the owners' included, are JSON strings in a listing, while replica-n is a number.
TEST(ShardAnswers, ListingDecodesIdsWrittenAsStrings) {
  MetaStub stub;
  stub.On("GET", "/show-shards",
          {Answer(200, R"([{"id":"7","database":"db","retention-policy":"rp","replica-n":2,)"
                       R"("shard-group-id":"3","start-time":"2026-01-01T00:00:00+05:30",)"
                       R"("owners":[{"id":"4","tcpAddr":"d:8088"}]}])")});
  std::vector<Shard> shards;
  errors::Error err = PatientClientFor(stub)->ShowShards(shards);
  ASSERT_TRUE(err.ok()) << err.Text();
  ASSERT_EQ(shards.size(), 1u);
  EXPECT_EQ(shards[0].ID, 7u);
  EXPECT_EQ(shards[0].ShardGroupID, 3u);
  EXPECT_EQ(shards[0].ReplicaN, 2);
  // The offset of +05:30 is kept as sent, not converted to UTC.
  EXPECT_EQ(shards[0].StartTime.FormatRFC3339(), "2026-01-01T00:00:00+05:30");
  ASSERT_EQ(shards[0].Owners.size(), 1u);
  EXPECT_EQ(shards[0].Owners[0].ID, 4u);

  // A listing that fails to decode leaves no shard, not even the ones before the fault.
  for (const char* body : {R"([{"id":7}])", R"([{"id":"x"}])", R"([{"id":"7"},{"id":8}])",
                           R"([{"id":"7","owners":[{"id":4}]}])", ""}) {
    SCOPED_TRACE(body);
    // For an empty body, body[0] is the terminating zero, which selects 204; ShowShards accepts
    // 200 alone, so this round has to fail like the others.
    stub.On("GET", "/show-shards", {Answer(body[0] ? 200 : 204, body)});
    errors::Error bad = ClientFor(stub)->ShowShards(shards);
    EXPECT_TRUE(bad.Text().starts_with("operation timed out with error: ")) << bad.Text();
    // In the first round shards still holds the listing decoded above, so this also checks that
    // old entries are cleared.
    EXPECT_TRUE(shards.empty());
  }
}

TEST(Snapshot, FetchAndFailures) {
  MetaStub stub;
  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end. The stub matches the path without the query, which shows only in the recorded request
  // line.
  stub.On("GET", "/", {Answer(200, std::string("\x00\x01snap", 6))});
  std::string snap;
  ASSERT_TRUE(PatientClientFor(stub)->GetSnapshot(snap).ok());
  EXPECT_EQ(snap, std::string("\x00\x01snap", 6));
  EXPECT_EQ(stub.Requests()[0].Line(), "GET /?index=0");

  // A 500 is retried until the time runs out; the last status and the raw body end up in the error
  // text.
  stub.On("GET", "/", {Answer(500, "oops")});
  EXPECT_EQ(ClientFor(stub)->GetSnapshot(snap).Text(),
            "operation timed out with error: error fetching snapshot: 500 - oops");
}

// Options left at their defaults do not appear in the JSON. The exception is data, which is sent
// as null when empty and as base64 otherwise, so "abc" becomes YWJj.
TEST(Snapshot, RestoreSendsOnlyTheSetOptions) {
  struct Case {
    RestoreMetaOptions opts;
    std::string body;
  };
  std::vector<Case> cases(4);
  cases[0].opts.Data = {'a', 'b', 'c'};
  cases[0].body = R"({"data":"YWJj"})";
  // No option is set in this case, which leaves data as the only key.
  cases[1].body = R"({"data":null})";
  cases[2].opts.Data = {'x'};
  cases[2].opts.Force = true;
  cases[2].opts.ShardID = 7;
  cases[2].body = R"({"data":"eA==","force":true,"shard-id":7})";
  cases[3].opts.Data = {'x'};
  cases[3].opts.Database = "db";
  cases[3].opts.RetentionPolicy = "rp";
  cases[3].opts.NewDatabase = "db2";
  cases[3].opts.NewRetentionPolicy = "rp2";
  cases[3].opts.NewReplicationFactor = 3;
  cases[3].body = R"({"data":"eA==","database":"db","retention-policy":"rp","new-database":"db2",)"
                  R"("new-retention-policy":"rp2","new-replication-factor":3})";
  for (const Case& c : cases) {
    MetaStub stub;
    // The 500 forces a second attempt, so the loop below can check that a retry sends the complete
    // body and the same headers again.
    stub.On("POST", "/restore-meta", {Answer(500), Answer(200, "after")});
    std::string out;
    errors::Error err = PatientClientFor(stub)->RestoreMeta(c.opts, out);
    ASSERT_TRUE(err.ok()) << err.Text();
    // The output is the body of the answer that succeeded, with nothing left from the failed one.
    EXPECT_EQ(out, "after");
    auto reqs = stub.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    for (const StubRequest& r : reqs) {
      EXPECT_EQ(r.body, c.body);
      EXPECT_EQ(r.Header("Content-Type"), "application/json");
      EXPECT_EQ(r.Header("Transfer-Encoding"), "chunked");
    }
  }
}

// A 400 is final, unlike the 500 above: the patient client would have time to retry, yet a single
// request is made.
TEST(Snapshot, RestoreRefusedWith400EndsAtOnce) {
  MetaStub stub;
  stub.On("POST", "/restore-meta", {Answer(400, R"({"error":"bad snapshot"})")});
  std::string out;
  EXPECT_EQ(PatientClientFor(stub)->RestoreMeta({}, out).Text(),
            "operation exited with error: bad snapshot");
  EXPECT_EQ(stub.Requests().size(), 1u);
}

}  // namespace
}  // namespace rivezara::meta::control

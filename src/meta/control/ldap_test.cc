/*
 * Runs the client's LDAP and shard-repair calls against a stub meta server and checks both sides
 * of the exchange: the request lines and form bodies that arrive, and the values or error texts
 * that come back. Each test registers answers on a MetaStub, makes a client for it, calls the
 * client and then reads the recorded requests. The number of requests is part of what is checked,
 * because it tells operations that retry from those that send once or stop at the first fatal
 * answer.
 */
#include <gtest/gtest.h>

#include "meta/control/client.h"
#include "meta/control/client_testing.h"

namespace rivezara::meta::control {
namespace {

// The common tail of the 501 texts; the tests put the operation name in front of it.
const char kOff[] = ": meta server has not configured meta.ldap-allowed = true";

// Covers the optional form fields. A password without a user name is left out, so the first case
// sends only the configuration, with "a = 1" encoded as "a+%3D+1". With nothing given the request
// is still sent, with an empty body.
TEST(LDAPRequests, VerifySendsOnlyWhatIsGiven) {
  struct Case {
    std::string toml, user, password, body;
  } cases[] = {
      {"a = 1", "", "pw", "config=a+%3D+1"},
      {"", "ann", "pw", "password=pw&username=ann"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    // A new stub for each case keeps the request count below at exactly one.
    MetaStub stub;
    stub.On("POST", "/ldap/v1/verify", {Answer(200, "verified ann")});
    auto got = PatientClientFor(stub)->LDAPVerify(c.toml, c.user, c.password);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(*got, "verified ann");
    ASSERT_EQ(stub.Requests().size(), 1u);
    EXPECT_EQ(stub.Requests()[0].body, c.body);
    EXPECT_EQ(stub.Requests()[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  }
}

TEST(LDAPRequests, ConfigurationAndCache) {
  MetaStub stub;
  stub.On("POST", "/ldap/v1/config", {Answer(204)});
  stub.On("GET", "/ldap/v1/config", {Answer(200, R"({"original":"[ldap]\nx = 1\n"})")});
  stub.On("POST", "/ldap/v1/cache-purge", {Answer(204)});
  // Successive answers for one path: the 201 serves the start and the 204 the cancel, so the calls
  // below must keep this order.
  stub.On("POST", "/ldap/v1/cache-warm", {Answer(201), Answer(204)});
  stub.On("GET", "/ldap/v1/cache-warm", {Answer(200, R"({"status":"running","n":"3"})")});
  auto c = PatientClientFor(stub);
  EXPECT_TRUE(c->SetLDAPConfig("[ldap]\nx = 1\n").ok());
  auto config = c->GetLDAPConfig();
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(*config, "[ldap]\nx = 1\n");
  EXPECT_TRUE(c->LDAPCachePurge().ok());
  EXPECT_TRUE(c->StartLDAPCacheWarm().ok());
  EXPECT_TRUE(c->CancelLDAPCacheWarm().ok());
  auto status = c->LDAPCacheWarmStatus();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, "running");

  std::vector<std::string> lines;
  // A request without a body leaves a trailing space, which the expected lines include.
  for (const StubRequest& r : stub.Requests()) lines.push_back(r.Line() + " " + r.body);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "POST /ldap/v1/config config=%5Bldap%5D%0Ax+%3D+1%0A",
                       "GET /ldap/v1/config ",
                       "POST /ldap/v1/cache-purge ",
                       "POST /ldap/v1/cache-warm ",
                       "POST /ldap/v1/cache-warm cancel=1",
                       "GET /ldap/v1/cache-warm ",
                   }));
}

// Separates the two groups of LDAP operations by how a 501 surfaces: the retried ones end in a
// timeout that wraps the text, the others return the bare text.
TEST(LDAPAnswers, DisabledOnTheServer) {
  MetaStub stub;
  stub.Otherwise([](const StubRequest&) { return Answer(501); });
  auto c = ClientFor(stub);
  EXPECT_EQ(c->SetLDAPConfig("x").Text(),
            std::string("operation timed out with error: SetLDAPConfig") + kOff);
  EXPECT_EQ(c->GetLDAPConfig().error().Text(),
            std::string("operation timed out with error: GetLDAPConfig") + kOff);
  EXPECT_EQ(c->LDAPCachePurge().Text(),
            std::string("operation timed out with error: LDAPCachePurge") + kOff);
  size_t retried = stub.Requests().size();
  // Three calls were made, so more than three requests shows that a 501 was retried.
  EXPECT_GT(retried, 3u);

  EXPECT_EQ(c->StartLDAPCacheWarm().Text(), std::string("StartLDAPCacheWarm") + kOff);
  EXPECT_EQ(c->CancelLDAPCacheWarm().Text(), std::string("CancelLDAPCacheWarm") + kOff);
  EXPECT_EQ(c->LDAPCacheWarmStatus().error().Text(), std::string("LDAPCacheWarmStatus") + kOff);
  EXPECT_EQ(c->LDAPVerify("", "", "").error().Text(), std::string("LDAPVerify") + kOff);
  // The four calls above send one request each, which rules out a retry in any of them.
  EXPECT_EQ(stub.Requests().size(), retried + 4);
}

// A 200 is a failure where another status is expected. The start wants 201 and reports the message
// in the body; the purge wants 204 and, with no body, is retried until the timeout and ends with
// an empty message.
TEST(LDAPAnswers, ExactSuccessStatuses) {
  MetaStub stub;
  stub.On("POST", "/ldap/v1/cache-warm", {Answer(200, R"({"error":"already warm"})")});
  stub.On("POST", "/ldap/v1/cache-purge", {Answer(200)});
  stub.On("GET", "/ldap/v1/cache-warm", {Answer(200, R"({"other":"x"})")});
  auto c = ClientFor(stub);
  EXPECT_EQ(c->StartLDAPCacheWarm().Text(), "already warm");
  EXPECT_EQ(c->LDAPCachePurge().Text(), "operation timed out with error: ");
  auto status = c->LDAPCacheWarmStatus();
  ASSERT_TRUE(status.ok());
  // A missing "status" key is not an error and reads as an empty string.
  EXPECT_EQ(*status, "");

  // Takes the place of the earlier answer for this path. The number where a string is expected
  // makes decoding fail.
  stub.On("GET", "/ldap/v1/cache-warm", {Answer(200, R"({"status":1})")});
  EXPECT_FALSE(c->LDAPCacheWarmStatus().ok());
}

// Numbers travel as strings here. The queue mixes valid ids with "x", "-1" and "", and the
// processing list holds the largest uint64_t.
const char kEntropy[] =
    R"({"shards":[{"id":"12","database":"db","retention_policy":"rp","start_time":"-5",)"
    R"("end_time":"10","expires":"0","status":"diff"}],)"
    R"("queued_shards":["5","x","7","-1",""],"processing_shards":["18446744073709551615"]})";

TEST(Entropy, StatusRequestsAndAnswers) {
  MetaStub stub;
  stub.On("GET", "/shard-repair/status", {Answer(200, kEntropy)});
  stub.On("POST", "/shard-repair/repair", {Answer(204)});
  stub.On("POST", "/shard-repair/cancel-repair", {Answer(200)});
  auto c = PatientClientFor(stub);
  auto status = c->ShowEntropy();
  ASSERT_TRUE(status.ok()) << status.error().Text();
  ASSERT_EQ(status->Shards.size(), 1u);
  EXPECT_EQ(status->Shards[0].ID, 12u);
  EXPECT_EQ(status->Shards[0].StartTime, -5);
  EXPECT_EQ(status->Shards[0].RetentionPolicy, "rp");
  // Entries that do not parse as unsigned numbers are skipped without failing the answer, so five
  // entries leave 5 and 7.
  EXPECT_EQ(status->QueuedShards, (std::vector<uint64_t>{5, 7}));
  EXPECT_EQ(status->ProcessingShards, std::vector<uint64_t>{18446744073709551615u});
  EXPECT_TRUE(c->RepairEntropy("12").ok());
  EXPECT_TRUE(c->CancelRepairEntropy("a b").ok());

  auto reqs = stub.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  // The shard id goes in the query and the body stays empty. The id is query-encoded, so "a b"
  // arrives as "a+b".
  EXPECT_EQ(reqs[1].Line(), "POST /shard-repair/repair?id=12");
  EXPECT_EQ(reqs[1].body, "");
  EXPECT_EQ(reqs[1].Header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[2].Line(), "POST /shard-repair/cancel-repair?id=a+b");
}

TEST(Entropy, DisabledEndsAtOnceAndEmptyStatusIsRetried) {
  MetaStub stub;
  stub.Otherwise([](const StubRequest&) { return Answer(501); });
  auto c = ClientFor(stub);
  for (errors::Error err :
       {c->ShowEntropy().error(), c->RepairEntropy("1"), c->CancelRepairEntropy("1")}) {
    EXPECT_EQ(err.Text(), "operation exited with error: anti-entropy service is not enabled");
    EXPECT_TRUE(err.Is(ErrAntiEntropyDisabled));
  }
  // One request for each of the three calls: a 501 is fatal here, unlike for the LDAP operations,
  // which retry it.
  EXPECT_EQ(stub.Requests().size(), 3u);

  stub.On("GET", "/shard-repair/status", {Answer(204)});
  EXPECT_EQ(c->ShowEntropy().error().Text(), "operation timed out with error: status is empty");
  stub.On("GET", "/shard-repair/status",
          {Answer(200, R"({"shards":[{"id":"1","start_time":5}]})")});
  // start_time must be a quoted number; the bare 5 is a decoding error, which is retried until the
  // timeout.
  EXPECT_TRUE(c->ShowEntropy().error().Text().starts_with("operation timed out with error: json"));
}

}  // namespace
}  // namespace rivezara::meta::control

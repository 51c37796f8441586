// Helpers of the end-to-end tests of the command words: the tool run against a stand-in
// meta node, and what it printed and was asked compared at once.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/meta_stub.h"
#include "tests/support/process.h"

namespace rivezara::tests {

// What one run printed and how it ended.
struct Printed {
  std::string out;
  std::string err;
  int status = 0;
};

inline void ExpectPrinted(const ProcessResult& r, const Printed& want, const std::string& label) {
  EXPECT_EQ(r.out, want.out) << label;
  EXPECT_EQ(r.err, want.err) << label;
  EXPECT_EQ(r.status, want.status) << label;
}

// The tool with -bind naming the stand-in, then `args`.
inline ProcessResult RunAgainst(const MetaStub& stub, std::vector<std::string> args,
                                const ProcessOptions& options) {
  args.insert(args.begin(), {"-bind", stub.Addr()});
  return RunTool(args, options);
}

inline ProcessResult RunAgainst(const MetaStub& stub, std::vector<std::string> args,
                                std::string stdin_text = "") {
  ProcessOptions options;
  options.stdin_text = std::move(stdin_text);
  return RunAgainst(stub, std::move(args), options);
}

// The requests the stand-in received, as "METHOD target body" (the body left out when
// empty).
inline std::vector<std::string> Received(const MetaStub& stub) {
  std::vector<std::string> lines;
  for (const StubRequest& r : stub.Requests()) {
    lines.push_back(r.body.empty() ? r.Line() : r.Line() + " " + r.body);
  }
  return lines;
}

// Standard error without the log entry of loading the -config file, which opens it when
// the file is read at all.
inline std::string WithoutConfigLog(const std::string& err) {
  const size_t end = err.find('\n');
  if (!err.starts_with("ts=") || end == std::string::npos ||
      err.substr(0, end).find(R"( msg="Loading configuration file" )") == std::string::npos) {
    return err;
  }
  return err.substr(end + 1);
}

inline StubReply Reply(int status, std::string body = "") {
  return StubReply{status, std::move(body), {}, {}};
}

}  // namespace rivezara::tests

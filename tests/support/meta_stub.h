// A stand-in of a meta node's HTTP control interface on 127.0.0.1: it records every
// request and answers from a script.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rivezara::tests {

struct StubRequest {
  std::string method;
  std::string target;  // the path and raw query as sent
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // chunked bodies already joined
  std::chrono::steady_clock::time_point at;

  // The first value of a header (any letter case), "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // "POST /add-data".
  std::string Line() const { return method + " " + target; }
};

struct StubReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Held back this long before answering.
  std::chrono::milliseconds delay{0};
};

class MetaStub {
 public:
  // Plain HTTP; with a certificate and key, HTTPS.
  MetaStub();
  MetaStub(const std::string& cert_file, const std::string& key_file);
  ~MetaStub();
  MetaStub(const MetaStub&) = delete;
  MetaStub& operator=(const MetaStub&) = delete;

  // "127.0.0.1:<port>".
  std::string Addr() const;

  // Answers to `method` on `path` (no query), in order; the last repeats.
  void On(std::string method, std::string path, std::vector<StubReply> replies);
  // Answers to `method` on `path` from `handler`, called on the server's thread (one
  // request at a time); replaces the path's script.
  void Handle(std::string method, std::string path,
              std::function<StubReply(const StubRequest&)> handler);
  // Answers to every request no script matches; by default 404 with an empty body.
  void Otherwise(std::function<StubReply(const StubRequest&)> handler);

  std::vector<StubRequest> Requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rivezara::tests

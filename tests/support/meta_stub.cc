/*
 * Answers HTTP or HTTPS requests on a loopback port with replies the test supplies, keeping a copy
 * of the requests it serves. Each constructor hands its kind of server to one start routine, which
 * binds, starts a listening thread and routes requests to a single function. That function logs
 * the request, picks a reply by method and path, then sends it. Tests may change the replies while
 * the server runs, because both sides reach the tables under one mutex.
 */
#include "tests/support/meta_stub.h"

#include <httplib.h>
#include <strings.h>

#include <map>
#include <mutex>
#include <thread>

namespace rivezara::tests {

struct MetaStub::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  // Guards the log and the reply tables below. Handlers run with it held, so a handler that calls
  // On, Handle, Otherwise or Requests on the same stub would deadlock.
  mutable std::mutex mu;
  std::vector<StubRequest> requests;
  std::map<std::pair<std::string, std::string>, std::vector<StubReply>> scripts;
  std::map<std::pair<std::string, std::string>, size_t> served;
  std::map<std::pair<std::string, std::string>, std::function<StubReply(const StubRequest&)>>
      handlers;
  std::function<StubReply(const StubRequest&)> otherwise;

  void Start(std::unique_ptr<httplib::Server> s) {
    server = std::move(s);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); };
    const std::string any = ".*";
    server->Get(any, handler);
    server->Post(any, handler);
    server->Put(any, handler);
    server->Patch(any, handler);
    server->Delete(any, handler);
    port = server->bind_to_any_port("127.0.0.1");
    // The loop below waits for the server to run, so a test can connect as soon as the constructor
    // returns.
    thread = std::thread([this] { server->listen_after_bind(); });
    while (!server->is_running()) std::this_thread::yield();
  }

  void Serve(const httplib::Request& req, httplib::Response& res) {
    StubRequest r;
    r.method = req.method;
    r.target = req.target;
    r.path = req.path;
    for (const auto& [name, value] : req.headers) r.headers.emplace_back(name, value);
    r.body = req.body;
    r.at = std::chrono::steady_clock::now();
    StubReply reply;
    {
      std::lock_guard lock(mu);
      requests.push_back(r);
      auto key = std::make_pair(r.method, r.path);
      if (auto h = handlers.find(key); h != handlers.end()) {
        reply = h->second(r);
      } else if (auto it = scripts.find(key); it != scripts.end()) {
        size_t& n = served[key];
        // With two replies, the counts 0, 1 and 2 pick entries 0, 1 and 1. On never stores an
        // empty list, so the subtraction cannot wrap.
        reply = it->second[std::min(n, it->second.size() - 1)];
        ++n;
      } else if (otherwise) {
        reply = otherwise(r);
      } else {
        reply.status = 404;
      }
    }
    // Slept after the lock is released, so a delayed reply does not block the tables.
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (!reply.body.empty()) res.set_content(reply.body, "application/json");
  }
};

MetaStub::MetaStub() : impl_(std::make_unique<Impl>()) {
  impl_->Start(std::make_unique<httplib::Server>());
}

MetaStub::MetaStub(const std::string& cert_file, const std::string& key_file)
    : impl_(std::make_unique<Impl>()) {
  impl_->Start(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str()));
}

MetaStub::~MetaStub() {
  impl_->server->stop();
  impl_->thread.join();
}

std::string MetaStub::Addr() const { return "127.0.0.1:" + std::to_string(impl_->port); }

void MetaStub::On(std::string method, std::string path, std::vector<StubReply> replies) {
  std::lock_guard lock(impl_->mu);
  auto key = std::make_pair(std::move(method), std::move(path));
  // A new script starts at its first reply, and drops a handler that would otherwise hide it. An
  // empty list becomes one default reply, status 200 with no body.
  impl_->served.erase(key);
  impl_->handlers.erase(key);
  impl_->scripts[key] = replies.empty() ? std::vector<StubReply>{StubReply{}} : std::move(replies);
}

void MetaStub::Handle(std::string method, std::string path,
                      std::function<StubReply(const StubRequest&)> handler) {
  std::lock_guard lock(impl_->mu);
  impl_->handlers[std::make_pair(std::move(method), std::move(path))] = std::move(handler);
}

void MetaStub::Otherwise(std::function<StubReply(const StubRequest&)> handler) {
  std::lock_guard lock(impl_->mu);
  impl_->otherwise = std::move(handler);
}

std::vector<StubRequest> MetaStub::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

namespace {

const std::string* FindHeader(const StubRequest& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    // Equal lengths are needed first, so a name that is only a prefix does not match.
    if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0) return &v;
  }
  return nullptr;
}

}  // namespace

std::string StubRequest::Header(std::string_view name) const {
  const std::string* v = FindHeader(*this, name);
  return v ? *v : "";
}

bool StubRequest::HasHeader(std::string_view name) const { return FindHeader(*this, name); }

}  // namespace rivezara::tests

/*
 * Runs a child program with its three standard streams redirected, and gathers its output, exit
 * status and resource use. Argument and environment arrays are built first, then the pipes, then
 * the child is forked. The parent feeds input and drains both outputs in one poll loop, so a child
 * that fills one output pipe is not left waiting while the parent reads the other. When both
 * outputs end or the time runs out, it closes its pipe ends and reaps the child.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace rivezara::tests {
namespace {

void ClosePair(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) close(fds[i]);
    fds[i] = -1;
  }
}

// The child's environment: the parent's with `changes` on top, an empty value unsetting.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (!changes.contains(std::string(entry.substr(0, entry.find('='))))) env.emplace_back(entry);
  }
  for (const auto& [k, v] : changes) {
    if (!v.empty()) env.push_back(k + "=" + v);
  }
  return env;
}

// The result points into `texts`, which must outlive it unchanged; the closing null is the end
// mark execve needs.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ProcessResult RunProcess(const std::string& path, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  // Everything the child needs is made before the fork: the tests fork from several threads
  // at once, and a child that allocated could wait for ever on a lock that another thread
  // held at the fork. Between fork and exec the child only makes system calls.
  std::vector<std::string> argvText{path};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<std::string> envText = ChildEnvironment(options.env);
  const std::vector<char*> argv = Pointers(argvText);
  const std::vector<char*> envp = Pointers(envText);
  int in[2], out[2], err[2];
  // Close-on-exec keeps children forked by other threads from holding these pipe ends past their
  // exec, which would delay end of file. dup2 below clears the flag on the child's 0, 1 and 2.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return {};
  }
  pid_t pid = fork();
  if (pid == 0) {
    const int input =
        options.stdin_path.empty() ? in[0] : open(options.stdin_path.c_str(), O_RDONLY);
    if (input < 0) _exit(127);
    dup2(input, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (const auto& [resource, value] : options.limits) {
      const rlimit limit{value, value};
      if (setrlimit(resource, &limit) != 0) _exit(127);
    }
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Marked closed so that the later ClosePair calls skip them; another thread may have been given
  // the same numbers by then.
  in[0] = out[1] = err[1] = -1;

  ProcessResult result;
  std::string_view pending = options.stdin_text;
  if (pending.empty()) ClosePair(in);
  // A child may exit without reading its input; the write then fails instead of killing this
  // process.
  signal(SIGPIPE, SIG_IGN);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);
  while (out[0] >= 0 || err[0] >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out[0] >= 0) fds[n++] = {out[0], POLLIN, 0};
    if (err[0] >= 0) fds[n++] = {err[0], POLLIN, 0};
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, n, static_cast<int>(left)) < 0) break;
    for (int i = 0; i < n; ++i) {
      // A poll that times out leaves every entry at zero; a following round then finds no time
      // left and kills the child.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in[1]) {
        ssize_t w = write(in[1], pending.data(), pending.size());
        if (w > 0) pending.remove_prefix(static_cast<size_t>(w));
        if (w <= 0 || pending.empty()) ClosePair(in);
        continue;
      }
      char buf[4096];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == out[0] ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<size_t>(r));
      } else {
        int& fd = fds[i].fd == out[0] ? out[0] : err[0];
        close(fd);
        fd = -1;
      }
    }
  }
  ClosePair(in);
  ClosePair(out);
  ClosePair(err);
  int wstatus = 0;
  rusage usage{};
  wait4(pid, &wstatus, 0, &usage);
  // A child killed at the deadline by SIGKILL, signal 9, gives 128 + 9 = 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.peak_rss_kib = usage.ru_maxrss;
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  result.user_s = seconds(usage.ru_utime);
  result.sys_s = seconds(usage.ru_stime);
  return result;
}

std::string VerezerEraPath() {
  const char* p = std::getenv("RZ_VEREZER_ERA");
  // execve does not search PATH, so the bare fallback name is looked up in the current directory.
  return p ? p : "verezer-era";
}

ProcessResult RunTool(const std::vector<std::string>& args, const ProcessOptions& options) {
  return RunProcess(VerezerEraPath(), args, options);
}

}  // namespace rivezara::tests

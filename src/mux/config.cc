#include "mux/config.h"

#include "mux/frame.h"
#include "platform/io/fd.h"

namespace rivezara::mux {

Config DefaultConfig() {
  Config c;
  // The process's standard error lives for the whole run; the pointer only borrows it.
  c.LogOutput = std::shared_ptr<io::Writer>(&io::Stderr(), [](io::Writer*) {});
  return c;
}

errors::Error VerifyConfig(const Config& config) {
  if (config.AcceptBacklog <= 0) return errors::Error::New("backlog must be positive");
  if (config.KeepAliveInterval <= std::chrono::nanoseconds::zero()) {
    return errors::Error::New("keep-alive interval must be positive");
  }
  if (config.MaxStreamWindowSize < initialStreamWindow) {
    return errors::Errorf("MaxStreamWindowSize must be larger than {}", initialStreamWindow);
  }
  return errors::Error();
}

}  // namespace rivezara::mux

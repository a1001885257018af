// Our login session's state through sd-login: logind rewrites the session's
// record when the seat switches to another session, which the monitor's
// descriptor announces.
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux/evdev/evdev_input.h"

namespace kittora {
namespace {

// The session whose user's input we count. Programs started by some
// desktops run outside the session's own process group (in a systemd user
// scope): then the environment's id, else the user's graphical session.
std::string our_session() {
  char* session = nullptr;
  if (sd_pid_get_session(0, &session) >= 0 && session != nullptr) {
    std::string id = session;
    std::free(session);
    return id;
  }
  if (const char* env = std::getenv("XDG_SESSION_ID"); env != nullptr && *env != '\0') {
    if (sd_session_is_active(env) >= 0) return env;
  }
  if (sd_uid_get_display(getuid(), &session) >= 0 && session != nullptr) {
    std::string id = session;
    std::free(session);
    return id;
  }
  return {};
}

class LogindSessionWatcher final : public SessionWatcher {
 public:
  LogindSessionWatcher(sd_login_monitor* monitor, std::string session)
      : monitor_(monitor), session_(std::move(session)) {}
  ~LogindSessionWatcher() override { sd_login_monitor_unref(monitor_); }

  int fd() const override { return sd_login_monitor_get_fd(monitor_); }

  bool active() override {
    sd_login_monitor_flush(monitor_);
    // A session logind no longer knows is over: not ours to count in.
    return sd_session_is_active(session_.c_str()) > 0;
  }

 private:
  sd_login_monitor* monitor_;
  std::string session_;
};

}  // namespace

Result<std::unique_ptr<SessionWatcher>> make_logind_session_watcher() {
  const std::string session = our_session();
  if (session.empty()) return Error{"logind knows no session of this program"};
  sd_login_monitor* monitor = nullptr;
  if (const int rc = sd_login_monitor_new("session", &monitor); rc < 0) {
    return Error{std::string("cannot watch logind's sessions: ") + std::strerror(-rc)};
  }
  return std::unique_ptr<SessionWatcher>(new LogindSessionWatcher(monitor, session));
}

}  // namespace kittora

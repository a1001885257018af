// The active layout as sway reports it over its IPC socket (the i3 protocol:
// "i3-ipc", payload length, message type, JSON). sway tells XWayland of a
// layout switch only when an X window has the keyboard; its IPC says at once.
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/json.h"
#include "platform/linux/evdev/evdev_input.h"

namespace kittora {
namespace {

constexpr std::string_view kMagic = "i3-ipc";
constexpr uint32_t kSubscribe = 2;
constexpr uint32_t kGetInputs = 100;
constexpr uint32_t kInputEvent = 0x80000015;
constexpr size_t kHeader = 14;  // magic, length, type

std::string message(uint32_t type, std::string_view payload) {
  std::string out(kMagic);
  const auto length = static_cast<uint32_t>(payload.size());
  out.append(reinterpret_cast<const char*>(&length), 4);
  out.append(reinterpret_cast<const char*>(&type), 4);
  out.append(payload);
  return out;
}

// The active layout of the first keyboard listed that has one.
std::optional<uint32_t> active_layout(const Json& input) {
  if (!input.is_object() || input.value("type", "") != "keyboard") return std::nullopt;
  const auto it = input.find("xkb_active_layout_index");
  if (it == input.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<uint32_t>();
}

class SwayLayout {
 public:
  explicit SwayLayout(int fd) : fd_(fd) {}
  ~SwayLayout() { close(fd_); }
  int fd() const { return fd_; }
  bool closed() const { return closed_; }

  // Reads what has arrived; the active layout when one was reported.
  std::optional<uint32_t> read() {
    char buf[4096];
    while (true) {
      const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        pending_.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // Gone (sway quit): nothing more comes, and the socket must not be
      // polled again, it would stay readable.
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed_ = true;
      break;
    }
    while (pending_.size() >= kHeader) {
      if (std::string_view(pending_).substr(0, kMagic.size()) != kMagic) {
        pending_.clear();  // not the protocol: give up on what is there
        break;
      }
      uint32_t length = 0, type = 0;
      std::memcpy(&length, pending_.data() + 6, 4);
      std::memcpy(&type, pending_.data() + 10, 4);
      if (pending_.size() < kHeader + length) break;
      const Json body = Json::parse(pending_.substr(kHeader, length), nullptr, false);
      pending_.erase(0, kHeader + length);
      if (type == kGetInputs && body.is_array()) {
        for (const Json& input : body) {
          if (std::optional<uint32_t> layout = active_layout(input)) {
            group_ = layout;
            break;
          }
        }
      } else if (type == kInputEvent && body.is_object() && body.value("change", "") == "xkb_layout") {
        if (std::optional<uint32_t> layout = active_layout(body.value("input", Json()))) group_ = layout;
      }
    }
    return group_;
  }

 private:
  int fd_;
  bool closed_ = false;
  std::string pending_;
  std::optional<uint32_t> group_;
};

// XWayland's settings, with the layout sway reports in place of XWayland's.
class WithSwayLayout final : public DesktopKeyboardWatcher {
 public:
  WithSwayLayout(std::unique_ptr<DesktopKeyboardWatcher> base, std::unique_ptr<SwayLayout> sway, int epoll)
      : base_(std::move(base)), sway_(std::move(sway)), epoll_(epoll) {}
  ~WithSwayLayout() override { close(epoll_); }
  int fd() const override { return epoll_; }
  DesktopKeyboard read() override {
    epoll_event events[2];
    (void)epoll_wait(epoll_, events, 2, 0);  // level-triggered: readiness is re-armed by reading
    DesktopKeyboard settings = base_->read();
    std::optional<uint32_t> group = sway_->read();
    if (sway_->closed() && !dropped_) {
      epoll_ctl(epoll_, EPOLL_CTL_DEL, sway_->fd(), nullptr);
      dropped_ = true;
    }
    // Sway gone: XWayland's word is all there is.
    if (group && !dropped_) settings.group = *group;
    return settings;
  }

 private:
  std::unique_ptr<DesktopKeyboardWatcher> base_;
  std::unique_ptr<SwayLayout> sway_;
  int epoll_;
  bool dropped_ = false;
};

Result<std::unique_ptr<SwayLayout>> connect_sway(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return Error{"no sway socket"};
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error{std::string("socket: ") + std::strerror(errno)};
  auto sway = std::make_unique<SwayLayout>(fd);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    return Error{path + ": " + std::strerror(errno)};
  }
  // Subscribe first, then ask: a switch between the two is not missed.
  const std::string hello = message(kSubscribe, R"(["input"])") + message(kGetInputs, "");
  if (send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
    return Error{path + ": " + std::strerror(errno)};
  }
  return sway;
}

}  // namespace

std::unique_ptr<DesktopKeyboardWatcher> with_sway_layout(std::unique_ptr<DesktopKeyboardWatcher> base,
                                                         const std::string& socket) {
  Result<std::unique_ptr<SwayLayout>> sway = connect_sway(socket);
  if (!sway.ok()) return base;
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) return base;
  for (const int fd : {base->fd(), sway.value()->fd()}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) < 0) {
      close(epoll);
      return base;
    }
  }
  return std::unique_ptr<DesktopKeyboardWatcher>(
      new WithSwayLayout(std::move(base), std::move(sway).value(), epoll));
}

}  // namespace kittora

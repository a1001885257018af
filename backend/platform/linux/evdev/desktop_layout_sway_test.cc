#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/linux/evdev/evdev_input.h"

namespace kittora {
namespace {

using namespace std::chrono_literals;

// XWayland's side: fixed settings, never readable.
class FixedDesktop final : public DesktopKeyboardWatcher {
 public:
  explicit FixedDesktop(DesktopKeyboard settings) : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), settings_(settings) {}
  ~FixedDesktop() override { close(fd_); }
  int fd() const override { return fd_; }
  DesktopKeyboard read() override { return settings_; }

 private:
  int fd_;
  DesktopKeyboard settings_;
};

std::string ipc(uint32_t type, const std::string& payload) {
  std::string out = "i3-ipc";
  const auto length = static_cast<uint32_t>(payload.size());
  out.append(reinterpret_cast<const char*>(&length), 4);
  out.append(reinterpret_cast<const char*>(&type), 4);
  return out + payload;
}

bool readable(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, static_cast<int>(wait.count())) == 1;
}

// Stands in for sway's IPC socket.
class FakeSway {
 public:
  FakeSway() {
    path_ = (std::filesystem::temp_directory_path() / ("kittora-sway-" + std::to_string(getpid()) + ".sock")).string();
    std::filesystem::remove(path_);
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(listen_, 1), 0);
  }
  ~FakeSway() {
    hang_up();
    close(listen_);
    std::filesystem::remove(path_);
  }
  const std::string& path() const { return path_; }
  // Takes the client's connection and what it asked: a subscription to
  // input events, then the inputs.
  std::string accept_client() {
    client_ = accept(listen_, nullptr, nullptr);
    std::string asked;
    const std::string want = ipc(2, R"(["input"])") + ipc(100, "");
    char buf[256];
    while (asked.size() < want.size() && readable(client_, 10s)) {
      const ssize_t n = recv(client_, buf, sizeof buf, 0);
      if (n <= 0) break;
      asked.append(buf, static_cast<size_t>(n));
    }
    return asked == want ? "subscribe+get_inputs" : asked;
  }
  void send_message(uint32_t type, const std::string& payload) {
    const std::string bytes = ipc(type, payload);
    ASSERT_EQ(send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  void hang_up() {
    if (client_ >= 0) close(client_);
    client_ = -1;
  }

 private:
  std::string path_;
  int listen_ = -1;
  int client_ = -1;
};

TEST(SwayLayout, TheLayoutSwayReportsReplacesXWaylandsAndTheRestStays) {
  const DesktopKeyboard xwayland{true, 600ms, 40ms, 0};
  FakeSway sway;
  std::unique_ptr<DesktopKeyboardWatcher> watcher =
      with_sway_layout(std::make_unique<FixedDesktop>(xwayland), sway.path());
  ASSERT_EQ(sway.accept_client(), "subscribe+get_inputs");

  sway.send_message(2, R"({"success": true})");
  sway.send_message(100, R"([{"identifier": "1:1:mouse", "type": "pointer"},
      {"identifier": "1:1:kbd", "type": "keyboard", "xkb_active_layout_index": 1}])");
  ASSERT_TRUE(readable(watcher->fd(), 10s));
  EXPECT_EQ(watcher->read(), (DesktopKeyboard{true, 600ms, 40ms, 1}));

  // A switch, and an input event of another kind that names no layout.
  sway.send_message(0x80000015, R"({"change": "xkb_keymap", "input": {"type": "keyboard"}})");
  sway.send_message(0x80000015,
                    R"({"change": "xkb_layout", "input": {"type": "keyboard", "xkb_active_layout_index": 0}})");
  ASSERT_TRUE(readable(watcher->fd(), 10s));
  DesktopKeyboard now = watcher->read();
  for (int i = 0; i < 100 && now.group != 0 && readable(watcher->fd(), 100ms); ++i) now = watcher->read();
  EXPECT_EQ(now, xwayland);

  sway.send_message(0x80000015,
                    R"({"change": "xkb_layout", "input": {"type": "keyboard", "xkb_active_layout_index": 2}})");
  ASSERT_TRUE(readable(watcher->fd(), 10s));
  now = watcher->read();
  for (int i = 0; i < 100 && now.group != 2 && readable(watcher->fd(), 100ms); ++i) now = watcher->read();
  EXPECT_EQ(now.group, 2u);

  // sway quits: XWayland's word again, and nothing left to poll for.
  sway.hang_up();
  ASSERT_TRUE(readable(watcher->fd(), 10s));
  EXPECT_EQ(watcher->read(), xwayland);
  EXPECT_FALSE(readable(watcher->fd(), 0ms));
}

TEST(SwayLayout, WithoutSwaysSocketXWaylandAlone) {
  auto base = std::make_unique<FixedDesktop>(DesktopKeyboard{});
  DesktopKeyboardWatcher* raw = base.get();
  EXPECT_EQ(with_sway_layout(std::move(base), "/nonexistent/sway-ipc.sock").get(), raw);
}

}  // namespace
}  // namespace kittora

#include "platform/linux/evdev/input_access.h"

#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

extern char** environ;

namespace kittora {
namespace {

constexpr const char* kPkexec = "/usr/bin/pkexec";

constexpr const char* kNoticeEvdev =
    "当前为 Wayland 桌面会话：Nimbi 已获授权，直接读取键盘和鼠标设备，所有程序中的输入都会被统计。"
    "Wayland 不允许读取鼠标指针的全局位置：指针在 Nimbi 自己的窗口上时，眼睛跟随指针；"
    "其他时候，眼睛看向鼠标最近一次移动的方向（移动距离按指针默认速度估算）。";
constexpr const char* kNoticeXwayland =
    "当前为 Wayland 桌面会话：Nimbi 通过 XWayland 运行，只能统计 X11 程序中的键盘和鼠标输入，"
    "Wayland 原生程序中的输入不会被计入。授权 Nimbi 读取键盘和鼠标设备后即可完整统计。";
constexpr const char* kNoticeGrantedUnreadable =
    "当前为 Wayland 桌面会话：输入设备授权已安装，但 Nimbi 暂时还读不到键盘和鼠标设备"
    "（通常重新登录后生效）。在此之前只统计 X11 程序中的输入。";

std::string notice_for(SessionType session, InputSource source, bool granted) {
  if (session == SessionType::kX11) return {};
  if (source == InputSource::kEvdev) return kNoticeEvdev;
  return granted ? kNoticeGrantedUnreadable : kNoticeXwayland;
}

std::string read_line(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

}  // namespace

SessionType session_type(const char* xdg_session_type, const char* wayland_display) {
  if (xdg_session_type && strcasecmp(xdg_session_type, "wayland") == 0) return SessionType::kWayland;
  if (xdg_session_type && strcasecmp(xdg_session_type, "x11") == 0) return SessionType::kX11;
  return wayland_display && *wayland_display ? SessionType::kWayland : SessionType::kX11;
}

InputSource choose_input_source(SessionType session, bool devices_readable) {
  return session == SessionType::kWayland && devices_readable ? InputSource::kEvdev : InputSource::kXInput2;
}

Result<int> run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (const int rc = posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ); rc != 0) {
    return Error{argv[0] + ": " + std::strerror(rc)};
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error{argv[0] + ": " + std::strerror(errno)};
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Status access_helper_outcome(const Result<int>& exit_status, bool grant) {
  if (!exit_status.ok()) return Error{"无法请求系统授权：系统中没有可用的 pkexec（polkit）"};
  switch (exit_status.value()) {
    case 0:
      return {};
    case 126:  // pkexec: the dialog was dismissed or the password not accepted
      return Error{grant ? "授权未完成：已取消或未通过系统验证" : "撤销未完成：已取消或未通过系统验证"};
    case 127:  // pkexec: not authorised, or no authentication agent
      return Error{"系统拒绝了授权请求：没有可用的授权窗口（polkit 代理）或当前用户无权操作"};
    default:
      return Error{"输入授权助手执行失败（退出码 " + std::to_string(exit_status.value()) + "）"};
  }
}

InputSourceController::InputSourceController(InputSourceOptions options) : options_(std::move(options)) {}

InputSourceController::~InputSourceController() {
  if (worker_.joinable()) worker_.join();
  running_.reset();
}

XkbNames InputSourceController::override_names() const {
  if (options_.layout_file.empty()) return {};
  Result<XkbNames> names = parse_layout_override(read_line(options_.layout_file));
  return names.ok() ? names.value() : XkbNames{};
}

XkbNames InputSourceController::layout_names() const {
  LayoutSources sources;
  sources.override_names = override_names();
  if (sources.override_names.empty()) {
    sources.session = options_.session_layout();
    if (sources.session.empty()) sources.system = options_.system_layout();
  }
  return resolve_layout(sources);
}

Status InputSourceController::switch_to(InputSource wanted) {
  if (running_ && wanted == source_) return {};
  // The old source stops before the new one starts: never two at once.
  running_.reset();
  if (wanted == InputSource::kEvdev) {
    Result<std::unique_ptr<RunningInput>> evdev = options_.sources.start_evdev(
        layout_names(), [this] { options_.post([this] { on_access_lost(); }); });
    if (evdev.ok()) {
      running_ = std::move(evdev).value();
      source_ = InputSource::kEvdev;
      return {};
    }
    Result<std::unique_ptr<RunningInput>> x = options_.sources.start_xinput2();
    if (x.ok()) running_ = std::move(x).value();
    source_ = InputSource::kXInput2;
    return Error{"无法读取输入设备：" + evdev.error()};
  }
  Result<std::unique_ptr<RunningInput>> x = options_.sources.start_xinput2();
  source_ = InputSource::kXInput2;
  if (!x.ok()) return Error{x.error()};
  running_ = std::move(x).value();
  return {};
}

void InputSourceController::on_access_lost() {
  if (source_ != InputSource::kEvdev || options_.sources.devices_readable()) return;
  if (Status switched = switch_to(InputSource::kXInput2); !switched) {
    std::fprintf(stderr, "input devices unreadable, XInput2 did not start: %s\n", switched.error().c_str());
  }
}

Status InputSourceController::start() {
  const bool readable = options_.session == SessionType::kWayland && options_.sources.devices_readable();
  Status started = switch_to(choose_input_source(options_.session, readable));
  // Reading the devices failed but XInput2 runs: a degraded start, not a failure.
  return running_ ? Status{} : started;
}

void InputSourceController::anchor_pointer(int32_t x, int32_t y) {
  if (running_) running_->anchor_pointer(x, y);
}

InputAccessStatus InputSourceController::status() {
  InputAccessStatus s;
  s.session = options_.session == SessionType::kWayland ? "wayland" : "x11";
  s.source = source_ == InputSource::kEvdev ? "evdev" : "xinput2";
  std::error_code ec;
  s.granted = std::filesystem::exists(options_.rule, ec);
  s.notice = notice_for(options_.session, source_, s.granted);
  s.keyboard_layout = format_layout(layout_names());
  s.keyboard_layout_override = format_layout(override_names());
  return s;
}

void InputSourceController::set_access(bool grant, std::function<void(Status)> done) {
  if (busy_) return done(Error{"授权请求正在进行，请先在系统弹出的窗口中完成"});
  if (grant && options_.session != SessionType::kWayland) {
    return done(Error{"当前为 X11 会话，无需授权即可统计所有程序中的输入"});
  }
  std::error_code ec;
  if (!std::filesystem::exists(options_.helper, ec)) {
    return done(Error{"未找到 Kittora 的输入授权助手，请通过安装包安装 Kittora 后再试"});
  }
  busy_ = true;
  if (worker_.joinable()) worker_.join();
  // pkexec waits for the user's answer in the system's dialog: off the main loop.
  worker_ = std::thread([this, grant, done = std::move(done)]() mutable {
    Status outcome =
        access_helper_outcome(options_.run({kPkexec, options_.helper, grant ? "install" : "remove"}), grant);
    bool readable = false;
    if (outcome.ok() && grant && options_.session == SessionType::kWayland) {
      // The helper has applied the rule; the seat's access lists follow.
      const auto deadline = std::chrono::steady_clock::now() + options_.access_wait;
      while (!(readable = options_.sources.devices_readable()) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    options_.post([this, grant, readable, outcome = std::move(outcome), done = std::move(done)]() mutable {
      busy_ = false;
      if (outcome.ok() && options_.session == SessionType::kWayland) {
        // Taking access back stops the reading at once: open devices would
        // otherwise stay readable until they are unplugged.
        const InputSource wanted = grant && readable ? InputSource::kEvdev : InputSource::kXInput2;
        if (Status switched = switch_to(wanted); !switched) outcome = switched;
      }
      done(std::move(outcome));
    });
  });
}

Status InputSourceController::set_keyboard_layout(const std::string& layout) {
  Result<XkbNames> names = parse_layout_override(layout);
  if (!names.ok()) return Error{names.error()};
  if (!names.value().empty()) {
    Result<std::unique_ptr<KeyMapper>> compiled = KeyMapper::create(names.value());
    if (!compiled.ok()) return Error{compiled.error()};
  }
  std::error_code ec;
  if (names.value().empty()) {
    std::filesystem::remove(options_.layout_file, ec);
  } else {
    std::filesystem::create_directories(options_.layout_file.parent_path(), ec);
    std::ofstream out(options_.layout_file, std::ios::trunc);
    out << format_layout(names.value()) << '\n';
    if (!out.flush()) return Error{"无法保存键盘布局设置"};
  }
  if (source_ == InputSource::kEvdev && running_) {
    running_.reset();
    if (Status restarted = switch_to(InputSource::kEvdev); !restarted) return restarted;
  }
  return {};
}

}  // namespace kittora

#include "platform/linux/evdev/input_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "commands/command_table.h"

namespace kittora {
namespace {

using namespace std::chrono_literals;

TEST(InputSourceChoice, X11KeepsXInput2AndWaylandReadsDevicesOnlyWhenAllowed) {
  struct Case {
    const char* session_type;
    const char* wayland_display;
    bool readable;
    SessionType session;
    InputSource source;
  } cases[] = {
      {"x11", nullptr, true, SessionType::kX11, InputSource::kXInput2},
      {"x11", nullptr, false, SessionType::kX11, InputSource::kXInput2},
      {"wayland", "wayland-0", true, SessionType::kWayland, InputSource::kEvdev},
      {"wayland", "wayland-0", false, SessionType::kWayland, InputSource::kXInput2},
      {"Wayland", nullptr, true, SessionType::kWayland, InputSource::kEvdev},
      {nullptr, "wayland-1", true, SessionType::kWayland, InputSource::kEvdev},
      {nullptr, "", true, SessionType::kX11, InputSource::kXInput2},
      {"tty", nullptr, true, SessionType::kX11, InputSource::kXInput2},
      {"x11", "wayland-0", true, SessionType::kX11, InputSource::kXInput2},  // an X session nested in Wayland
  };
  for (const Case& c : cases) {
    const SessionType session = session_type(c.session_type, c.wayland_display);
    EXPECT_EQ(session, c.session) << (c.session_type ? c.session_type : "-");
    EXPECT_EQ(choose_input_source(session, c.readable), c.source) << (c.session_type ? c.session_type : "-");
  }
}

TEST(InputAccessHelper, ExitStatusesBecomeOneChineseSentence) {
  EXPECT_TRUE(access_helper_outcome(0, true).ok());
  EXPECT_EQ(access_helper_outcome(126, true).error(), "授权未完成：已取消或未通过系统验证");
  EXPECT_EQ(access_helper_outcome(126, false).error(), "撤销未完成：已取消或未通过系统验证");
  EXPECT_EQ(access_helper_outcome(127, true).error(),
            "系统拒绝了授权请求：没有可用的授权窗口（polkit 代理）或当前用户无权操作");
  EXPECT_EQ(access_helper_outcome(3, true).error(), "输入授权助手执行失败（退出码 3）");
  EXPECT_EQ(access_helper_outcome(Error{"/usr/bin/pkexec: No such file"}, true).error(),
            "无法请求系统授权：系统中没有可用的 pkexec（polkit）");
}

TEST(InputAccessHelper, RunProgramReportsExitStatusOrAFailedStart) {
  Result<int> ok = run_program({"/bin/sh", "-c", "exit 0"});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value(), 0);
  Result<int> status = run_program({"/bin/sh", "-c", "exit 126"});
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.value(), 126);
  EXPECT_FALSE(run_program({"/nonexistent/pkexec", "x"}).ok());
}

// Sources that only record their lives: never two at once.
struct SourceLog {
  std::mutex mu;
  std::vector<std::string> events;  // "start xinput2", "stop evdev", ...
  int live = 0;
  int most_live = 0;
  std::vector<XkbNames> layouts;
  std::atomic<bool> readable{false};
  bool evdev_fails = false;

  void add(const std::string& e, int delta) {
    std::lock_guard lock(mu);
    events.push_back(e);
    live += delta;
    most_live = std::max(most_live, live);
  }
};

class FakeSource final : public RunningInput {
 public:
  FakeSource(SourceLog& log, std::string name) : log_(log), name_(std::move(name)) { log_.add("start " + name_, 1); }
  ~FakeSource() override { log_.add("stop " + name_, -1); }

 private:
  SourceLog& log_;
  std::string name_;
};

// Runs posted tasks when the test asks, as the main loop would.
struct MainLoop {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  void post(std::function<void()> task) {
    std::lock_guard lock(mu);
    tasks.push_back(std::move(task));
    cv.notify_all();
  }
  // Runs tasks until `done` holds (or ten seconds pass).
  bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      std::unique_lock lock(mu);
      if (!cv.wait_until(lock, deadline, [&] { return !tasks.empty(); })) return false;
      auto task = std::move(tasks.front());
      tasks.pop_front();
      lock.unlock();
      task();
    }
    return true;
  }
};

class InputAccessFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kittora-access-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    helper_ = dir_ / "kittora-input-access";
    std::ofstream(helper_) << "#!/bin/sh\n";
  }
  void TearDown() override {
    controller_.reset();
    std::filesystem::remove_all(dir_);
  }

  void make(SessionType session) {
    InputSourceOptions o;
    o.session = session;
    o.sources.start_xinput2 = [this]() -> Result<std::unique_ptr<RunningInput>> {
      return std::unique_ptr<RunningInput>(new FakeSource(log_, "xinput2"));
    };
    o.sources.start_evdev = [this](const XkbNames& names,
                                   std::function<void()> access_lost) -> Result<std::unique_ptr<RunningInput>> {
      log_.layouts.push_back(names);
      access_lost_ = std::move(access_lost);
      if (log_.evdev_fails) return Error{"cannot watch udev's input devices"};
      return std::unique_ptr<RunningInput>(new FakeSource(log_, "evdev"));
    };
    o.sources.devices_readable = [this] { return log_.readable.load(); };
    // The helper stands in for pkexec: it records its arguments and plays
    // the user's answer; a granted rule makes the devices readable.
    o.run = [this](const std::vector<std::string>& argv) -> Result<int> {
      {
        std::lock_guard lock(log_.mu);
        helper_calls_.push_back(argv);
      }
      if (answer_ == 0) {
        if (argv.back() == "install") {
          std::ofstream(dir_ / "rule") << "rule\n";
          log_.readable = grant_makes_readable_;
        } else {
          std::filesystem::remove(dir_ / "rule");
          log_.readable = false;
        }
      }
      return answer_;
    };
    o.helper = helper_.string();
    o.rule = dir_ / "rule";
    o.layout_file = dir_ / "config" / "keyboard-layout";
    o.session_layout = [] { return XkbNames{"de", "", "", ""}; };
    o.system_layout = [] { return XkbNames{"fr", "", "", ""}; };
    o.post = [this](std::function<void()> task) { loop_.post(std::move(task)); };
    o.access_wait = 300ms;
    controller_ = std::make_unique<InputSourceController>(std::move(o));
  }

  // Calls set_input_access through the command table, as the page does.
  Result<Json> set_access(bool grant) {
    CommandTable table;
    register_input_access_commands(table, *controller_);
    std::optional<Result<Json>> answer;
    table.dispatch("set_input_access", Json{{"grant", grant}}, [&](Result<Json> r) { answer = std::move(r); });
    EXPECT_TRUE(loop_.run_until([&] { return answer.has_value(); }));
    return answer.value_or(Error{"no answer"});
  }

  std::filesystem::path dir_, helper_;
  SourceLog log_;
  MainLoop loop_;
  std::vector<std::vector<std::string>> helper_calls_;
  int answer_ = 0;
  bool grant_makes_readable_ = true;
  std::function<void()> access_lost_;  // the running device source's
  std::unique_ptr<InputSourceController> controller_;
};

TEST_F(InputAccessFlow, GrantingInstallsTheRuleAndSwitchesToTheDevicesWithoutOverlap) {
  make(SessionType::kWayland);
  ASSERT_TRUE(controller_->start().ok());
  EXPECT_EQ(controller_->source(), InputSource::kXInput2);
  InputAccessStatus before = controller_->status();
  EXPECT_EQ(before.session, "wayland");
  EXPECT_EQ(before.source, "xinput2");
  EXPECT_FALSE(before.granted);
  EXPECT_NE(before.notice.find("只能统计 X11 程序"), std::string::npos);

  Result<Json> granted = set_access(true);
  ASSERT_TRUE(granted.ok()) << granted.error();
  EXPECT_EQ(granted.value()["source"], "evdev");
  EXPECT_EQ(granted.value()["granted"], true);
  EXPECT_NE(granted.value()["notice"].get<std::string>().find("眼睛跟随指针"), std::string::npos);
  ASSERT_EQ(helper_calls_.size(), 1u);
  EXPECT_EQ(helper_calls_[0], (std::vector<std::string>{"/usr/bin/pkexec", helper_.string(), "install"}));
  EXPECT_EQ(log_.events, (std::vector<std::string>{"start xinput2", "stop xinput2", "start evdev"}));
  EXPECT_EQ(log_.most_live, 1);
  EXPECT_EQ(log_.layouts.back(), (XkbNames{"de", "", "", ""}));  // the session's layout

  // Taking it back stops reading the devices at once.
  Result<Json> revoked = set_access(false);
  ASSERT_TRUE(revoked.ok()) << revoked.error();
  EXPECT_EQ(revoked.value()["source"], "xinput2");
  EXPECT_EQ(revoked.value()["granted"], false);
  EXPECT_EQ(helper_calls_.back().back(), "remove");
  EXPECT_EQ(log_.events.back(), "start xinput2");
  EXPECT_EQ(log_.most_live, 1);
}

TEST_F(InputAccessFlow, ARefusedOrImpossibleRequestChangesNothing) {
  make(SessionType::kWayland);
  ASSERT_TRUE(controller_->start().ok());
  answer_ = 126;  // the user closed the password dialog
  Result<Json> cancelled = set_access(true);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), "授权未完成：已取消或未通过系统验证");
  EXPECT_EQ(controller_->source(), InputSource::kXInput2);
  EXPECT_FALSE(controller_->status().granted);

  std::filesystem::remove(helper_);  // not installed by the package
  answer_ = 0;
  Result<Json> missing = set_access(true);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "未找到 Kittora 的输入授权助手，请通过安装包安装 Kittora 后再试");
  EXPECT_EQ(helper_calls_.size(), 1u);  // only the cancelled one ran
  EXPECT_EQ(log_.events, (std::vector<std::string>{"start xinput2"}));
}

TEST_F(InputAccessFlow, ARuleThatDoesNotReachTheDevicesYetKeepsXInput2AndSaysSo) {
  make(SessionType::kWayland);
  grant_makes_readable_ = false;  // e.g. the session is not on the active seat
  ASSERT_TRUE(controller_->start().ok());
  Result<Json> granted = set_access(true);
  ASSERT_TRUE(granted.ok()) << granted.error();
  EXPECT_EQ(granted.value()["source"], "xinput2");
  EXPECT_EQ(granted.value()["granted"], true);
  EXPECT_NE(granted.value()["notice"].get<std::string>().find("重新登录"), std::string::npos);
  EXPECT_EQ(log_.events, (std::vector<std::string>{"start xinput2"}));
}

TEST_F(InputAccessFlow, StartsOnTheDevicesWhenAlreadyGrantedAndFallsBackWhenTheyFail) {
  log_.readable = true;
  make(SessionType::kWayland);
  ASSERT_TRUE(controller_->start().ok());
  EXPECT_EQ(controller_->source(), InputSource::kEvdev);

  SourceLog& log = log_;
  controller_.reset();
  log.events.clear();
  log.evdev_fails = true;
  make(SessionType::kWayland);
  ASSERT_TRUE(controller_->start().ok());  // degraded, not failed
  EXPECT_EQ(controller_->source(), InputSource::kXInput2);
  EXPECT_EQ(log.events, (std::vector<std::string>{"start xinput2"}));
}

TEST_F(InputAccessFlow, DevicesThatCanNoLongerBeReadGiveWayToXInput2) {
  // The access was taken away behind the app's back (the package removed):
  // the device source says it dropped a device.
  log_.readable = true;
  make(SessionType::kWayland);
  ASSERT_TRUE(controller_->start().ok());
  ASSERT_EQ(controller_->source(), InputSource::kEvdev);
  ASSERT_TRUE(access_lost_);

  // One device of several lost: the others are still read.
  std::thread([f = access_lost_] { f(); }).join();  // from the hook thread
  ASSERT_TRUE(loop_.run_until([&] {
    std::lock_guard lock(loop_.mu);
    return loop_.tasks.empty();
  }));
  EXPECT_EQ(controller_->source(), InputSource::kEvdev);
  EXPECT_EQ(log_.events, (std::vector<std::string>{"start evdev"}));

  log_.readable = false;
  std::thread([f = access_lost_] { f(); }).join();
  ASSERT_TRUE(loop_.run_until([&] { return controller_->source() == InputSource::kXInput2; }));
  EXPECT_EQ(log_.events, (std::vector<std::string>{"start evdev", "stop evdev", "start xinput2"}));
  EXPECT_EQ(log_.most_live, 1);
  EXPECT_EQ(controller_->status().source, "xinput2");
}

TEST_F(InputAccessFlow, X11SessionsNeverReadDevicesNorAskForAccess) {
  log_.readable = true;
  make(SessionType::kX11);
  ASSERT_TRUE(controller_->start().ok());
  EXPECT_EQ(controller_->source(), InputSource::kXInput2);
  InputAccessStatus s = controller_->status();
  EXPECT_EQ(s.session, "x11");
  EXPECT_TRUE(s.notice.empty());
  Result<Json> granted = set_access(true);
  ASSERT_FALSE(granted.ok());
  EXPECT_EQ(granted.error(), "当前为 X11 会话，无需授权即可统计所有程序中的输入");
  EXPECT_TRUE(helper_calls_.empty());
}

TEST_F(InputAccessFlow, KeyboardLayoutChoiceIsCheckedStoredAndAppliedToTheRunningDevices) {
  log_.readable = true;
  make(SessionType::kWayland);
  ASSERT_TRUE(controller_->start().ok());
  CommandTable table;
  register_input_access_commands(table, *controller_);
  EXPECT_EQ(table.call("get_input_access", Json::object()).value()["keyboardLayout"], "de");

  Result<Json> bad = table.call("set_keyboard_layout", Json{{"layout", "qq"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "无法识别的键盘布局：qq");
  Result<Json> odd = table.call("set_keyboard_layout", Json{{"layout", "us;reboot"}});
  ASSERT_FALSE(odd.ok());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "config" / "keyboard-layout"));

  Result<Json> set = table.call("set_keyboard_layout", Json{{"layout", "us(dvorak)"}});
  ASSERT_TRUE(set.ok()) << set.error();
  EXPECT_EQ(set.value()["keyboardLayout"], "us(dvorak)");
  EXPECT_EQ(set.value()["keyboardLayoutOverride"], "us(dvorak)");
  EXPECT_EQ(log_.layouts.back(), (XkbNames{"us", "dvorak", "", ""}));
  EXPECT_EQ(log_.most_live, 1);

  Result<Json> cleared = table.call("set_keyboard_layout", Json{{"layout", ""}});
  ASSERT_TRUE(cleared.ok());
  EXPECT_EQ(cleared.value()["keyboardLayout"], "de");
  EXPECT_EQ(cleared.value()["keyboardLayoutOverride"], "");
  EXPECT_EQ(log_.layouts.back(), (XkbNames{"de", "", "", ""}));
}

}  // namespace
}  // namespace kittora

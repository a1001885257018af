#include "platform/linux/evdev/evdev_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <mutex>
#include <thread>

#include "platform/linux/evdev/testing/evdev_fixture.h"

namespace kittora {
namespace {

using namespace std::chrono_literals;
using evdev_test::Recording;

// What reached the handlers, one line per call: "down 41", "up 41",
// "move 510,395", "action left_click 0", "mouseup Left".
class LogSink final : public InputEventSink {
 public:
  void key_down(uint32_t vk) override { add("down " + hex(vk)); }
  void key_up(uint32_t vk) override { add("up " + hex(vk)); }
  void mouse_move(int32_t x, int32_t y) override { add("move " + std::to_string(x) + "," + std::to_string(y)); }
  void mouse_action(std::string_view action, int32_t delta) override {
    add("action " + std::string(action) + " " + std::to_string(delta));
  }
  void mouse_up(std::string_view button) override { add("mouseup " + std::string(button)); }
  void screen_size(int32_t, int32_t) override {}

  // Waits until `n` calls have arrived (or ten seconds pass) and returns them.
  std::vector<std::string> wait_for(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 10s, [&] { return log_.size() >= n; });
    return log_;
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mu_);
    return log_;
  }

 private:
  static std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X", v);
    return buf;
  }
  void add(std::string line) {
    std::lock_guard lock(mu_);
    log_.push_back(std::move(line));
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> log_;
};

// A folder standing in for /dev/input: a file named event* appearing is a
// device plugged in, its removal the device unplugged, a change of its
// attributes (touch, chmod) udev applying the access rules again.
class FolderWatcher final : public DeviceWatcher {
 public:
  explicit FolderWatcher(std::filesystem::path dir) : dir_(std::move(dir)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(fd_, dir_.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB);
  }
  ~FolderWatcher() override { close(fd_); }
  int fd() const override { return fd_; }
  std::vector<Device> present() override {
    std::vector<Device> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (entry.path().filename().string().rfind("event", 0) == 0) out.push_back({entry.path().string(), 1.0});
    }
    return out;
  }
  std::vector<Change> changes() override {
    std::vector<Change> out;
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        const std::string name = ev->len ? ev->name : "";
        if (name.rfind("event", 0) == 0) {
          const Kind kind = (ev->mask & (IN_CREATE | IN_MOVED_TO)) != 0 ? Kind::kAdded
                            : (ev->mask & IN_ATTRIB) != 0             ? Kind::kChanged
                                                                      : Kind::kRemoved;
          out.push_back({kind, {(dir_ / name).string(), 1.0}});
        }
        p += sizeof(inotify_event) + ev->len;
      }
    }
    return out;
  }

 private:
  std::filesystem::path dir_;
  int fd_ = -1;
};

// Devices of a test: each opening of a node is a pipe the test writes
// recorded events to (the newest one's write end), until it is hung up.
struct FakeDevices {
  std::mutex mu;
  std::map<std::string, Recording> plugged;
  std::map<std::string, int> writers;  // node -> write end of the open pipe
  std::set<std::string> denied;        // nodes we may not open (no access)

  void plug(const std::string& node, const Recording& rec) {
    std::lock_guard lock(mu);
    plugged[node] = rec;
  }
  void deny(const std::string& node, bool no) {
    std::lock_guard lock(mu);
    if (no) denied.insert(node);
    else denied.erase(node);
  }
  void write_events(const std::string& node, const std::vector<input_event>& events) {
    const std::string bytes = evdev_test::as_bytes(events);
    int fd;
    {
      std::lock_guard lock(mu);
      fd = writers.at(node);
    }
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The device's end of file: what a read of an unplugged device ends in.
  void hang_up(const std::string& node) {
    std::lock_guard lock(mu);
    close(writers.at(node));
    writers.erase(node);
    plugged.erase(node);
  }
  // Whether the listener holds the node open.
  bool held(const std::string& node) {
    std::lock_guard lock(mu);
    return reader_alive(node);
  }
  DeviceOpener opener() {
    return [this](const std::string& node) -> Result<OpenedDevice> {
      std::lock_guard lock(mu);
      auto it = plugged.find(node);
      if (it == plugged.end() || denied.count(node) != 0) return Error{node + ": Permission denied"};
      int fds[2];
      if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return Error{node + ": no pipe"};
      if (reader_alive(node)) {
        close(fds[1]);  // opened a second time: the events keep going to the first
      } else {
        if (writers.count(node) != 0) close(writers[node]);
        writers[node] = fds[1];
      }
      return OpenedDevice(fds[0], it->second.describe());
    };
  }
  ~FakeDevices() {
    for (auto& [node, w] : writers) close(w);
  }

 private:
  // A pipe's write end reports an error once its read end is closed.
  bool reader_alive(const std::string& node) {
    auto w = writers.find(node);
    if (w == writers.end()) return false;
    pollfd p{w->second, POLLOUT, 0};
    return poll(&p, 1, 0) >= 0 && (p.revents & POLLERR) == 0;
  }
};

// The login session's state as a test sets it.
class FakeSession final : public SessionWatcher {
 public:
  FakeSession() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~FakeSession() override { close(fd_); }
  int fd() const override { return fd_; }
  bool active() override {
    uint64_t n;
    (void)!read(fd_, &n, sizeof n);
    return active_.load();
  }
  void set(bool on) {
    active_ = on;
    const uint64_t one = 1;
    (void)!write(fd_, &one, sizeof one);
  }

 private:
  int fd_;
  std::atomic<bool> active_{true};
};

// The desktop's keyboard settings as a test sets them.
class FakeDesktop final : public DesktopKeyboardWatcher {
 public:
  explicit FakeDesktop(DesktopKeyboard settings)
      : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), settings_(settings) {}
  ~FakeDesktop() override { close(fd_); }
  int fd() const override { return fd_; }
  DesktopKeyboard read() override {
    uint64_t n;
    (void)!::read(fd_, &n, sizeof n);
    std::lock_guard lock(mu_);
    return settings_;
  }
  void set(DesktopKeyboard settings) {
    {
      std::lock_guard lock(mu_);
      settings_ = settings;
    }
    const uint64_t one = 1;
    (void)!write(fd_, &one, sizeof one);
  }

 private:
  int fd_;
  std::mutex mu_;
  DesktopKeyboard settings_;
};

Recording load(const std::string& name) {
  Result<Recording> rec = evdev_test::load_recording(evdev_test::testdata(name));
  EXPECT_TRUE(rec.ok()) << (rec.ok() ? "" : rec.error());
  return rec.ok() ? rec.value() : Recording{};
}

class EvdevInput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kittora-evdev-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    stop();
    std::filesystem::remove_all(dir_);
  }

  // Plugs a recorded device in: its pipe first, then its node in the folder.
  std::string plug(const std::string& name, const Recording& rec) {
    const std::string node = (dir_ / name).string();
    devices_.plug(node, rec);
    std::ofstream(node).put('\n');
    return node;
  }
  void unplug_node(const std::string& node) { std::filesystem::remove(node); }

  // With `desktop` the listener follows those keyboard settings; a session
  // the test switches is always there.
  void start(const XkbNames& layout = {"us", "", "", ""}, std::optional<DesktopKeyboard> desktop = {}) {
    Result<std::unique_ptr<KeyMapper>> keys = KeyMapper::create(layout);
    ASSERT_TRUE(keys.ok()) << keys.error();
    EvdevSources sources;
    sources.devices = std::make_unique<FolderWatcher>(dir_);
    sources.open = devices_.opener();
    auto session = std::make_unique<FakeSession>();
    session_ = session.get();
    sources.session = std::move(session);
    if (desktop) {
      auto fake = std::make_unique<FakeDesktop>(*desktop);
      desktop_ = fake.get();
      sources.desktop = std::move(fake);
    }
    sources.access_lost = [this] { ++access_lost_; };
    Result<std::unique_ptr<EvdevInputListener>> created =
        EvdevInputListener::create(sink_, std::move(keys).value(), std::move(sources));
    ASSERT_TRUE(created.ok()) << created.error();
    listener_ = std::move(created).value();
    listener_->set_screen(1000, 800);
    thread_ = std::thread([l = listener_.get()] { l->run(); });
  }
  void stop() {
    if (!listener_) return;
    listener_->stop();
    thread_.join();
    listener_.reset();
  }
  // Waits for the listener to be reading `n` devices.
  bool wait_devices(size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (listener_->device_count() != n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  // Changes the node's attributes: udev applying the access rules anew.
  void rules_applied(const std::string& node) {
    std::filesystem::permissions(node, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  }

  std::filesystem::path dir_;
  FakeDevices devices_;
  LogSink sink_;
  FakeSession* session_ = nullptr;  // owned by the listener
  FakeDesktop* desktop_ = nullptr;
  std::atomic<int> access_lost_{0};
  std::unique_ptr<EvdevInputListener> listener_;
  std::thread thread_;
};

TEST_F(EvdevInput, RecordedTypingGivesTheX11SourcesKeyCodesRepeatsAndNumLock) {
  const Recording rec = load("keyboard-typing.rec");
  const std::string node = plug("event0", rec);
  start();
  ASSERT_TRUE(wait_devices(1));
  devices_.write_events(node, rec.events);
  const std::vector<std::string> expected = {
      "down A0", "down 48", "up 48",   "up A0",   "down 49", "up 49",
      "down 41", "down 41", "down 41", "up 41",                 // two kernel repeats
      "down 61", "up 61",                                       // keypad 1, Num Lock on
      "down 90", "up 90",   "down 23", "up 23"};                // Num Lock off: End
  EXPECT_EQ(sink_.wait_for(expected.size()), expected);
}

TEST_F(EvdevInput, RecordedMouseGivesButtonsNotchesAndTrackedPositions) {
  const Recording rec = load("mouse-basic.rec");
  const std::string node = plug("event1", rec);
  start();
  ASSERT_TRUE(wait_devices(1));
  devices_.write_events(node, rec.events);
  // The tracked pointer starts mid-screen (1000 x 800) and stops at its edge.
  const std::vector<std::string> expected = {
      "move 510,395",         "move 513,395",          "action left_click 0",   "mouseup Left",
      "action right_click 0", "mouseup Right",         "action middle_click 0", "mouseup Middle",
      "action scroll 120",    "action scroll -120",    "action scroll -120",    "move 999,395"};
  EXPECT_EQ(sink_.wait_for(expected.size()), expected);
}

TEST_F(EvdevInput, HighResolutionWheelIsFoldedToDetentsAndCountedOnce) {
  const Recording rec = load("mouse-hires-wheel.rec");
  const std::string node = plug("event2", rec);
  start();
  ASSERT_TRUE(wait_devices(1));
  devices_.write_events(node, rec.events);
  const std::vector<std::string> expected = {"action scroll 120", "action scroll -120", "action scroll 120",
                                             "action scroll 120"};
  EXPECT_EQ(sink_.wait_for(expected.size()), expected);
  // Nothing more arrives for the classic wheel events beside them: a marker
  // key written after them is the next call.
  Result<Recording> marker = evdev_test::parse_recording(
      "E: 0 EV_KEY BTN_LEFT 1\nE: 0 EV_SYN SYN_REPORT 0\n");
  ASSERT_TRUE(marker.ok());
  devices_.write_events(node, marker.value().events);
  std::vector<std::string> all = sink_.wait_for(expected.size() + 1);
  ASSERT_EQ(all.size(), expected.size() + 1);
  EXPECT_EQ(all.back(), "action left_click 0");
}

TEST_F(EvdevInput, PointerContinuesFromTheAnchoredRealPosition) {
  const Recording rec = load("mouse-basic.rec");
  const std::string node = plug("event1", rec);
  start();
  ASSERT_TRUE(wait_devices(1));
  listener_->anchor_pointer(100, 700);
  Result<Recording> moves = evdev_test::parse_recording(
      "E: 0 EV_REL REL_X 4\nE: 0 EV_REL REL_Y 6\nE: 0 EV_SYN SYN_REPORT 0\n"
      "E: 0 EV_REL REL_Y 500\nE: 0 EV_SYN SYN_REPORT 0\n");
  ASSERT_TRUE(moves.ok());
  devices_.write_events(node, moves.value().events);
  EXPECT_EQ(sink_.wait_for(2), (std::vector<std::string>{"move 104,706", "move 104,799"}));
}

TEST_F(EvdevInput, LostEventsReleaseTheKeysHeldOnThatDevice) {
  Recording rec = load("keyboard-typing.rec");
  const std::string node = plug("event0", rec);
  start();
  ASSERT_TRUE(wait_devices(1));
  // The kernel's buffer overflowed while A was held: its release was lost.
  Result<Recording> events = evdev_test::parse_recording(
      "E: 0 EV_KEY KEY_A 1\nE: 0 EV_SYN SYN_REPORT 0\n"
      "E: 0 EV_SYN SYN_DROPPED 0\nE: 0 EV_KEY KEY_S 1\nE: 0 EV_SYN SYN_REPORT 0\n"
      "E: 0 EV_KEY KEY_Q 1\nE: 0 EV_SYN SYN_REPORT 0\n");
  ASSERT_TRUE(events.ok());
  devices_.write_events(node, events.value().events);
  EXPECT_EQ(sink_.wait_for(3), (std::vector<std::string>{"down 41", "up 41", "down 51"}));
}

TEST_F(EvdevInput, DevicesPluggedLaterAreReadAndUnpluggedOnesDroppedQuietly) {
  const Recording keyboard = load("keyboard-typing.rec");
  const Recording mouse = load("mouse-basic.rec");
  Result<Recording> press_a = evdev_test::parse_recording("E: 0 EV_KEY KEY_A 1\nE: 0 EV_SYN SYN_REPORT 0\n");
  Result<Recording> click = evdev_test::parse_recording(
      "E: 0 EV_KEY BTN_LEFT 1\nE: 0 EV_SYN SYN_REPORT 0\nE: 0 EV_KEY BTN_LEFT 0\nE: 0 EV_SYN SYN_REPORT 0\n");
  ASSERT_TRUE(press_a.ok() && click.ok());

  start();  // nothing plugged in yet
  EXPECT_EQ(listener_->device_count(), 0u);
  const std::string kb = plug("event4", keyboard);
  ASSERT_TRUE(wait_devices(1));
  const std::string ms = plug("event5", mouse);
  ASSERT_TRUE(wait_devices(2));
  devices_.write_events(kb, press_a.value().events);
  ASSERT_EQ(sink_.wait_for(1).size(), 1u);

  // The keyboard goes away with A still down: its key is let go.
  devices_.hang_up(kb);
  ASSERT_TRUE(wait_devices(1));
  EXPECT_EQ(sink_.wait_for(2), (std::vector<std::string>{"down 41", "up 41"}));
  // The mouse's node vanishes: dropped as well, and the listener keeps going.
  unplug_node(ms);
  ASSERT_TRUE(wait_devices(0));
  const std::string again = plug("event6", mouse);
  ASSERT_TRUE(wait_devices(1));
  devices_.write_events(again, click.value().events);
  EXPECT_EQ(sink_.wait_for(4), (std::vector<std::string>{"down 41", "up 41", "action left_click 0",
                                                         "mouseup Left"}));
}

TEST_F(EvdevInput, OnlyReadableKeyboardsAndPointersCount) {
  Recording accelerometer;
  accelerometer.name = "Accelerometer";
  accelerometer.capabilities = {{EV_ABS, ABS_X}, {EV_ABS, ABS_Y}, {EV_ABS, ABS_Z}};
  Recording power;
  power.name = "Power Button";
  power.capabilities = {{EV_KEY, KEY_POWER}};
  Recording touchscreen;  // absolute touches only: no keys, buttons or relative motion
  touchscreen.capabilities = {{EV_KEY, BTN_TOUCH}, {EV_ABS, ABS_X}, {EV_ABS, ABS_Y}};
  Recording touchpad;  // absolute motion, but a button whose clicks count
  touchpad.capabilities = {{EV_KEY, BTN_LEFT}, {EV_KEY, BTN_TOUCH}, {EV_ABS, ABS_X}, {EV_ABS, ABS_Y}};

  FolderWatcher watcher(dir_);
  plug("event7", accelerometer);
  plug("event8", touchscreen);
  std::ofstream((dir_ / "event9").string()).put('\n');  // a node we may not open
  EXPECT_FALSE(any_input_device_readable(watcher, devices_.opener()));
  plug("event10", power);
  EXPECT_TRUE(any_input_device_readable(watcher, devices_.opener()));

  EXPECT_FALSE(device_role(accelerometer.describe().get()).counted());
  EXPECT_FALSE(device_role(touchscreen.describe().get()).counted());
  EXPECT_TRUE(device_role(touchpad.describe().get()).pointer);
  EXPECT_TRUE(device_role(power.describe().get()).keyboard);
  EXPECT_TRUE(device_role(load("mouse-basic.rec").describe().get()).pointer);
  EXPECT_FALSE(device_role(load("mouse-basic.rec").describe().get()).keyboard);
}

Recording events(const char* text) {
  Result<Recording> rec = evdev_test::parse_recording(text);
  EXPECT_TRUE(rec.ok()) << (rec.ok() ? "" : rec.error());
  return rec.ok() ? rec.value() : Recording{};
}

TEST_F(EvdevInput, AnotherSessionsTurnClosesTheDevicesAndOursOpensThemAgain) {
  const Recording keyboard = load("keyboard-typing.rec");
  const std::string kb = plug("event0", keyboard);
  start();
  ASSERT_TRUE(wait_devices(1));
  devices_.write_events(kb, events("E: 0 EV_KEY KEY_A 1\nE: 0 EV_SYN SYN_REPORT 0\n").events);
  ASSERT_EQ(sink_.wait_for(1).size(), 1u);

  // A user switch: the device is closed (its input is the other user's) and
  // the key held is let go.
  session_->set(false);
  ASSERT_TRUE(wait_devices(0));
  EXPECT_FALSE(devices_.held(kb));
  EXPECT_EQ(sink_.wait_for(2), (std::vector<std::string>{"down 41", "up 41"}));
  const std::string later = plug("event1", load("mouse-basic.rec"));

  // Back to our session: every device present is read, the one plugged in
  // while away too.
  session_->set(true);
  ASSERT_TRUE(wait_devices(2));
  devices_.write_events(kb, events("E: 0 EV_KEY KEY_D 1\nE: 0 EV_SYN SYN_REPORT 0\n").events);
  devices_.write_events(later, events("E: 0 EV_KEY BTN_LEFT 1\nE: 0 EV_SYN SYN_REPORT 0\n").events);
  const std::vector<std::string> log = sink_.wait_for(4);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(std::set<std::string>(log.begin() + 2, log.end()),
            (std::set<std::string>{"down 44", "action left_click 0"}));
}

TEST_F(EvdevInput, AChangeOfTheAccessRulesDropsADeviceThatMayNoLongerBeRead) {
  const std::string kb = plug("event0", load("keyboard-typing.rec"));
  const std::string ms = plug("event1", load("mouse-basic.rec"));
  devices_.deny(ms, true);  // not ours yet
  start();
  ASSERT_TRUE(wait_devices(1));
  devices_.write_events(kb, events("E: 0 EV_KEY KEY_A 1\nE: 0 EV_SYN SYN_REPORT 0\n").events);
  ASSERT_EQ(sink_.wait_for(1).size(), 1u);

  // The rules now give us the mouse: it is read from then on.
  devices_.deny(ms, false);
  rules_applied(ms);
  ASSERT_TRUE(wait_devices(2));
  // Applied again without a difference, then taking the keyboard away (in
  // that order): the mouse stays, the keyboard goes and lets its key go.
  rules_applied(ms);
  devices_.deny(kb, true);
  rules_applied(kb);
  ASSERT_TRUE(wait_devices(1));
  EXPECT_FALSE(devices_.held(kb));
  EXPECT_TRUE(devices_.held(ms));
  EXPECT_EQ(access_lost_.load(), 1);
  devices_.write_events(ms, events("E: 0 EV_KEY BTN_LEFT 1\nE: 0 EV_SYN SYN_REPORT 0\n").events);
  EXPECT_EQ(sink_.wait_for(3), (std::vector<std::string>{"down 41", "up 41", "action left_click 0"}));
}

// A held B with the kernel's repeats (value 2) between press and release.
constexpr const char* kHeldBWithKernelRepeats =
    "E: 0 EV_KEY KEY_B 1\nE: 0 EV_SYN SYN_REPORT 0\n"
    "E: 0 EV_KEY KEY_B 2\nE: 0 EV_SYN SYN_REPORT 0\nE: 0 EV_KEY KEY_B 2\nE: 0 EV_SYN SYN_REPORT 0\n"
    "E: 0 EV_KEY KEY_B 2\nE: 0 EV_SYN SYN_REPORT 0\n"
    "E: 0 EV_KEY KEY_B 0\nE: 0 EV_SYN SYN_REPORT 0\n"
    "E: 0 EV_KEY KEY_M 1\nE: 0 EV_SYN SYN_REPORT 0\nE: 0 EV_KEY KEY_M 0\nE: 0 EV_SYN SYN_REPORT 0\n";

TEST_F(EvdevInput, TheKernelsRepeatsCountOnlyWithoutTheDesktopsSettings) {
  struct Case {
    const char* what;
    std::optional<DesktopKeyboard> desktop;
    std::vector<std::string> expected;
  } cases[] = {
      {"no desktop settings", std::nullopt,
       {"down 42", "down 42", "down 42", "down 42", "up 42", "down 4D", "up 4D"}},
      {"desktop repeats after a minute", DesktopKeyboard{true, std::chrono::minutes(1), 40ms, 0},
       {"down 42", "up 42", "down 4D", "up 4D"}},
      {"desktop repeat off", DesktopKeyboard{false, 1ms, 1ms, 0}, {"down 42", "up 42", "down 4D", "up 4D"}},
  };
  for (const Case& c : cases) {
    LogSink sink;
    FakeDevices devices;
    const std::string node = (dir_ / "event0").string();
    devices.plug(node, load("keyboard-typing.rec"));
    std::ofstream(node).put('\n');
    Result<std::unique_ptr<KeyMapper>> keys = KeyMapper::create({"us", "", "", ""});
    ASSERT_TRUE(keys.ok());
    EvdevSources sources;
    sources.devices = std::make_unique<FolderWatcher>(dir_);
    sources.open = devices.opener();
    if (c.desktop) sources.desktop = std::make_unique<FakeDesktop>(*c.desktop);
    Result<std::unique_ptr<EvdevInputListener>> listener =
        EvdevInputListener::create(sink, std::move(keys).value(), std::move(sources));
    ASSERT_TRUE(listener.ok());
    std::thread run([l = listener.value().get()] { l->run(); });
    devices.write_events(node, events(kHeldBWithKernelRepeats).events);
    EXPECT_EQ(sink.wait_for(c.expected.size()), c.expected) << c.what;
    listener.value()->stop();
    run.join();
    std::filesystem::remove(node);
  }
}

TEST_F(EvdevInput, AHeldKeyRepeatsAtTheDesktopsPaceUntilReleasedOrSwitchedOff) {
  const std::string kb = plug("event0", load("keyboard-typing.rec"));
  const std::string ms = plug("event1", load("mouse-basic.rec"));
  start({"us", "", "", ""}, DesktopKeyboard{true, 20ms, 5ms, 0});
  ASSERT_TRUE(wait_devices(2));
  const auto count = [&](const std::vector<std::string>& log, const std::string& line) {
    return static_cast<size_t>(std::count(log.begin(), log.end(), line));
  };
  const auto wait_until = [&](const std::function<bool(const std::vector<std::string>&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::vector<std::string> log = sink_.snapshot();
    while (!done(log) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
      log = sink_.snapshot();
    }
    return log;
  };

  // The press, then repeats of it; the mouse's clicks in between do not stop them.
  devices_.write_events(kb, events("E: 0 EV_KEY KEY_B 1\nE: 0 EV_SYN SYN_REPORT 0\n").events);
  ASSERT_GE(count(wait_until([&](const auto& l) { return count(l, "down 42") >= 3; }), "down 42"), 3u);
  devices_.write_events(ms, events("E: 0 EV_KEY BTN_LEFT 1\nE: 0 EV_SYN SYN_REPORT 0\n").events);
  const size_t clicked =
      count(wait_until([&](const auto& l) { return count(l, "action left_click 0") == 1; }), "down 42");
  ASSERT_GE(count(wait_until([&](const auto& l) { return count(l, "down 42") >= clicked + 2; }), "down 42"),
            clicked + 2);
  // Released: the next key is all that follows.
  devices_.write_events(kb, events("E: 0 EV_KEY KEY_B 0\nE: 0 EV_SYN SYN_REPORT 0\n"
                                   "E: 0 EV_KEY KEY_M 1\nE: 0 EV_SYN SYN_REPORT 0\n"
                                   "E: 0 EV_KEY KEY_M 0\nE: 0 EV_SYN SYN_REPORT 0\n").events);
  std::vector<std::string> log = wait_until([&](const auto& l) { return count(l, "up 4D") == 1; });
  const auto up = std::find(log.begin(), log.end(), "up 42");
  ASSERT_TRUE(up != log.end()) << ::testing::PrintToString(log);
  EXPECT_EQ(std::vector<std::string>(up, log.end()), (std::vector<std::string>{"up 42", "down 4D", "up 4D"}));
  EXPECT_EQ(count(log, "down 42") + count(log, "action left_click 0"), static_cast<size_t>(up - log.begin()));

  // The desktop turns repeat off while a key repeats: at most one more comes
  // (due before the settings were read) in what would be many intervals.
  devices_.write_events(kb, events("E: 0 EV_KEY KEY_N 1\nE: 0 EV_SYN SYN_REPORT 0\n").events);
  wait_until([&](const auto& l) { return count(l, "down 4E") >= 2; });
  desktop_->set(DesktopKeyboard{false, 20ms, 5ms, 0});
  const size_t at_switch = count(sink_.snapshot(), "down 4E");
  for (size_t i = 1; i <= 20; ++i) {
    devices_.write_events(ms, events("E: 0 EV_KEY BTN_RIGHT 1\nE: 0 EV_SYN SYN_REPORT 0\n").events);
    wait_until([&](const auto& l) { return count(l, "action right_click 0") == i; });
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_LE(count(sink_.snapshot(), "down 4E"), at_switch + 1) << ::testing::PrintToString(sink_.snapshot());
}

TEST_F(EvdevInput, KeysFollowTheLayoutTheDesktopSwitchedTo) {
  const std::string kb = plug("event0", load("keyboard-typing.rec"));
  start({"us,fr", "", "", ""}, DesktopKeyboard{true, std::chrono::minutes(1), 40ms, 1});
  ASSERT_TRUE(wait_devices(1));
  const char* tap_q = "E: 0 EV_KEY KEY_Q 1\nE: 0 EV_SYN SYN_REPORT 0\nE: 0 EV_KEY KEY_Q 0\nE: 0 EV_SYN SYN_REPORT 0\n";
  devices_.write_events(kb, events(tap_q).events);  // fr, the desktop's at the start: A
  ASSERT_EQ(sink_.wait_for(2).size(), 2u);
  // Settings come before the keys read after them.
  desktop_->set(DesktopKeyboard{true, std::chrono::minutes(1), 40ms, 0});
  devices_.write_events(kb, events(tap_q).events);
  EXPECT_EQ(sink_.wait_for(4), (std::vector<std::string>{"down 41", "up 41", "down 51", "up 51"}));
}

TEST(EvdevMotionScale, FollowsTheMousesDefaultResolution) {
  struct Case {
    const char* dpi;
    double scale;
  } cases[] = {
      {"", 1.0}, {"1000@125", 1.0}, {"400@125 *800@125 1600@125", 1.25}, {"1600@1000", 0.625}, {"junk", 1.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(motion_scale_for_dpi(c.dpi), c.scale) << c.dpi;
}

TEST(EvdevFixture, RejectsUnknownNamesWithTheirLine) {
  Result<Recording> bad = evdev_test::parse_recording("N: x\nE: 0 EV_KEY KEY_NOPE 1\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "line 2: unknown event EV_KEY KEY_NOPE");
}

}  // namespace
}  // namespace kittora

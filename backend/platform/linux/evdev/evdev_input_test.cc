#include "platform/linux/evdev/evdev_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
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
// device plugged in, its removal the device unplugged.
class FolderWatcher final : public DeviceWatcher {
 public:
  explicit FolderWatcher(std::filesystem::path dir) : dir_(std::move(dir)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(fd_, dir_.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM);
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
          out.push_back({(ev->mask & (IN_CREATE | IN_MOVED_TO)) != 0, {(dir_ / name).string(), 1.0}});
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

// Devices of a test: each node is a pipe the test writes recorded events to.
struct FakeDevices {
  std::mutex mu;
  std::map<std::string, std::pair<Recording, int>> readers;  // node -> recording, read end
  std::map<std::string, int> writers;                        // node -> write end

  void plug(const std::string& node, const Recording& rec) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    std::lock_guard lock(mu);
    readers[node] = {rec, fds[0]};
    writers[node] = fds[1];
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
  }
  DeviceOpener opener() {
    return [this](const std::string& node) -> Result<OpenedDevice> {
      std::lock_guard lock(mu);
      auto it = readers.find(node);
      if (it == readers.end() || it->second.second < 0) return Error{node + ": Permission denied"};
      const int fd = std::exchange(it->second.second, -1);
      return OpenedDevice(fd, it->second.first.describe());
    };
  }
  ~FakeDevices() {
    for (auto& [node, w] : writers) close(w);
    for (auto& [node, r] : readers) {
      if (r.second >= 0) close(r.second);
    }
  }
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

  void start(const XkbNames& layout = {"us", "", "", ""}) {
    Result<std::unique_ptr<KeyMapper>> keys = KeyMapper::create(layout);
    ASSERT_TRUE(keys.ok()) << keys.error();
    Result<std::unique_ptr<EvdevInputListener>> created = EvdevInputListener::create(
        sink_, std::move(keys).value(), std::make_unique<FolderWatcher>(dir_), devices_.opener());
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

  std::filesystem::path dir_;
  FakeDevices devices_;
  LogSink sink_;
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

#include "platform/linux/evdev/evdev_input.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
#include <utility>

namespace kittora {

void LibevdevFree::operator()(libevdev* dev) const { libevdev_free(dev); }

OpenedDevice::~OpenedDevice() {
  if (fd >= 0) close(fd);
}

OpenedDevice& OpenedDevice::operator=(OpenedDevice&& o) noexcept {
  if (this != &o) {
    if (fd >= 0) close(fd);
    fd = std::exchange(o.fd, -1);
    description = std::move(o.description);
  }
  return *this;
}

DeviceRole device_role(const libevdev* description) {
  auto* d = const_cast<libevdev*>(description);
  DeviceRole role;
  if (libevdev_has_event_type(d, EV_KEY)) {
    for (unsigned code = KEY_ESC; code < BTN_MISC && !role.keyboard; ++code) {
      role.keyboard = libevdev_has_event_code(d, EV_KEY, code);
    }
  }
  const bool motion = libevdev_has_event_code(d, EV_REL, REL_X) && libevdev_has_event_code(d, EV_REL, REL_Y);
  role.pointer = motion || libevdev_has_event_code(d, EV_REL, REL_WHEEL) ||
                 libevdev_has_event_code(d, EV_REL, REL_WHEEL_HI_RES) ||
                 libevdev_has_event_code(d, EV_KEY, BTN_LEFT);  // touchpads too: their clicks count
  return role;
}

Result<OpenedDevice> open_input_device(const std::string& node) {
  const int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Error{node + ": " + std::strerror(errno)};
  libevdev* dev = nullptr;
  if (const int rc = libevdev_new_from_fd(fd, &dev); rc < 0) {
    close(fd);
    return Error{node + ": " + std::strerror(-rc)};
  }
  return OpenedDevice(fd, LibevdevPtr(dev));
}

bool any_input_device_readable(DeviceWatcher& watcher, const DeviceOpener& open) {
  for (const DeviceWatcher::Device& device : watcher.present()) {
    Result<OpenedDevice> opened = open(device.node);
    if (opened.ok() && device_role(opened.value().description.get()).counted()) return true;
  }
  return false;
}

double motion_scale_for_dpi(const std::string& mouse_dpi) {
  std::istringstream in(mouse_dpi);
  std::string entry;
  double first = 0, marked = 0;
  while (in >> entry) {
    const bool is_default = !entry.empty() && entry.front() == '*';
    const double dpi = std::atof(entry.c_str() + (is_default ? 1 : 0));
    if (dpi <= 0) continue;
    if (first == 0) first = dpi;
    if (is_default) marked = dpi;
  }
  const double dpi = marked > 0 ? marked : first;
  return dpi > 0 ? 1000.0 / dpi : 1.0;
}

namespace {

constexpr int32_t kWheelDetent = 120;  // high-resolution units per detent, and per Windows notch

struct Device {
  std::string node;
  OpenedDevice opened;
  DeviceRole role;
  double motion_scale = 1.0;
  bool hires_wheel = false;  // the device reports REL_WHEEL_HI_RES: fold those, skip REL_WHEEL
  int32_t hires_rest = 0;
  double dx = 0, dy = 0;
  bool dropping = false;  // after SYN_DROPPED, until the next SYN_REPORT
  std::vector<uint32_t> held;  // virtual-key codes down on this device
  std::string carry;           // a partial record from the last read
};

int64_t pack(int32_t a, int32_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32 |
                              static_cast<uint32_t>(b));
}
int32_t high(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v) >> 32); }
int32_t low(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu); }

}  // namespace

struct EvdevInputListener::State {
  using Clock = std::chrono::steady_clock;

  InputEventSink* sink = nullptr;
  std::unique_ptr<KeyMapper> keys;
  EvdevSources sources;
  std::vector<std::unique_ptr<Device>> devices;
  std::atomic<size_t> device_count{0};
  int wake_fd = -1;
  std::atomic<bool> stopping{false};
  bool session_active = true;

  // The desktop's settings, once known; the key repeating at their pace.
  bool desktop_known = false;
  DesktopKeyboard desktop;
  const Device* repeating_device = nullptr;
  uint16_t repeating_code = 0;
  uint32_t repeating_vk = 0;
  Clock::time_point next_repeat;

  // The tracked pointer. Screen and anchor are set from other threads.
  std::atomic<int64_t> screen{pack(1920, 1080)};
  std::atomic<int64_t> anchor{0};
  std::atomic<bool> anchored{false};
  double px = -1, py = -1;  // negative until the first motion
  int32_t last_x = INT32_MIN, last_y = INT32_MIN;

  ~State() {
    if (wake_fd >= 0) close(wake_fd);
  }

  Device* find(const std::string& node) {
    for (const auto& d : devices) {
      if (d->node == node) return d.get();
    }
    return nullptr;
  }

  void add(const DeviceWatcher::Device& found) {
    if (find(found.node) != nullptr) return;
    Result<OpenedDevice> opened = sources.open(found.node);
    // A device we may not read (no access, or gone already) is simply not counted.
    if (!opened.ok()) return;
    libevdev* desc = opened.value().description.get();
    const DeviceRole role = device_role(desc);
    if (!role.counted()) return;
    auto device = std::make_unique<Device>();
    device->node = found.node;
    device->role = role;
    device->motion_scale = found.motion_scale > 0 ? found.motion_scale : 1.0;
    device->hires_wheel = libevdev_has_event_code(desc, EV_REL, REL_WHEEL_HI_RES);
    if (role.keyboard && libevdev_has_event_code(desc, EV_LED, LED_NUML)) {
      keys->set_num_lock(libevdev_get_event_value(desc, EV_LED, LED_NUML) != 0);
    }
    device->opened = std::move(opened).value();
    devices.push_back(std::move(device));
    device_count.store(devices.size());
  }

  // A device unplugged with keys or buttons down lets them go.
  void remove(const std::string& node) {
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&](const auto& d) { return d->node == node; });
    if (it == devices.end()) return;
    std::unique_ptr<Device> gone = std::move(*it);
    devices.erase(it);
    device_count.store(devices.size());
    release_held(*gone);
  }

  // The access rules were applied again: a device held open stays readable
  // through that descriptor whatever the rules now say, so ask anew whether
  // it may be opened. False when it was dropped for that.
  bool recheck(const DeviceWatcher::Device& changed) {
    if (find(changed.node) == nullptr) {
      add(changed);
      return true;
    }
    if (sources.open(changed.node).ok()) return true;
    remove(changed.node);
    return false;
  }

  void release_held(Device& d) {
    if (repeating_device == &d) repeating_device = nullptr;
    for (const uint32_t vk : d.held) sink->key_up(vk);
    d.held.clear();
  }

  void close_all() {
    while (!devices.empty()) remove(devices.back()->node);
  }

  void open_present() {
    for (const DeviceWatcher::Device& device : sources.devices->present()) add(device);
  }

  // True when the session went away or came back.
  bool on_session_change() {
    const bool now = sources.session->active();
    if (now == session_active) return false;
    session_active = now;
    // Another session has the seat: its user's input is not ours. The
    // descriptors would keep reading it, so none stays open.
    if (!now) close_all();
    else open_present();
    return true;
  }

  void on_desktop_change() {
    const DesktopKeyboard now = sources.desktop->read();
    if (!desktop_known || now.group != desktop.group) keys->set_group(now.group);
    if (!now.repeat) repeating_device = nullptr;
    desktop = now;
    desktop_known = true;
  }

  void start_repeat(const Device& d, uint16_t code, uint32_t vk) {
    repeating_device = nullptr;
    if (!desktop_known || !desktop.repeat || vk == 0) return;
    repeating_device = &d;
    repeating_code = code;
    repeating_vk = vk;
    next_repeat = Clock::now() + desktop.repeat_delay;
  }

  // The milliseconds poll may wait before the next repeat is due; -1: none.
  int repeat_timeout() const {
    if (repeating_device == nullptr) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_repeat - Clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, 60'000));
  }

  void fire_repeat() {
    if (repeating_device == nullptr) return;
    const Clock::time_point now = Clock::now();
    if (now < next_repeat) return;
    sink->key_down(repeating_vk);
    next_repeat += std::max(desktop.repeat_interval, std::chrono::milliseconds(1));
    if (next_repeat < now) next_repeat = now + desktop.repeat_interval;  // a stall does not burst
  }

  void on_key(Device& d, uint16_t code, int32_t value) {
    switch (code) {
      case BTN_LEFT:
      case BTN_RIGHT:
      case BTN_MIDDLE: {
        static constexpr const char* kAction[] = {"left_click", "right_click", "middle_click"};
        static constexpr const char* kButton[] = {"Left", "Right", "Middle"};
        const int i = code - BTN_LEFT;
        if (value == 1) sink->mouse_action(kAction[i], 0);
        else if (value == 0) sink->mouse_up(kButton[i]);
        return;
      }
      default:
        break;
    }
    if (code >= BTN_MISC) return;  // other buttons, touch and tool bits
    // The desktop repeats keys at its own pace, which is what programs get.
    if (value == 2 && desktop_known) return;
    const uint32_t vk = keys->key_event(code, value);
    if (value == 1) start_repeat(d, code, vk);
    else if (value == 0 && repeating_device == &d && repeating_code == code) repeating_device = nullptr;
    if (vk == 0) return;
    if (value == 0) {
      d.held.erase(std::remove(d.held.begin(), d.held.end(), vk), d.held.end());
      sink->key_up(vk);
    } else {
      if (value == 1 && std::find(d.held.begin(), d.held.end(), vk) == d.held.end()) d.held.push_back(vk);
      sink->key_down(vk);
    }
  }

  void scroll(int32_t detents) {
    for (int32_t i = 0; i < std::abs(detents); ++i) {
      sink->mouse_action("scroll", detents > 0 ? kWheelDetent : -kWheelDetent);
    }
  }

  void on_rel(Device& d, uint16_t code, int32_t value) {
    switch (code) {
      case REL_X:
        d.dx += value;
        break;
      case REL_Y:
        d.dy += value;
        break;
      case REL_WHEEL:
        if (!d.hires_wheel) scroll(value);
        break;
      case REL_WHEEL_HI_RES: {
        // Fold fractions of a detent; turning back starts a new one.
        if ((d.hires_rest > 0 && value < 0) || (d.hires_rest < 0 && value > 0)) d.hires_rest = 0;
        d.hires_rest += value;
        const int32_t detents = d.hires_rest / kWheelDetent;
        d.hires_rest -= detents * kWheelDetent;
        scroll(detents);
        break;
      }
      default:
        break;  // horizontal wheels and other axes
    }
  }

  void flush_motion(Device& d) {
    if (d.dx == 0 && d.dy == 0) return;
    const int64_t s = screen.load();
    const double w = std::max(1, high(s)), h = std::max(1, low(s));
    if (anchored.exchange(false)) {
      const int64_t a = anchor.load();
      px = high(a), py = low(a);
    } else if (px < 0) {
      px = w / 2, py = h / 2;
    }
    px = std::clamp(px + d.dx * d.motion_scale, 0.0, w - 1);
    py = std::clamp(py + d.dy * d.motion_scale, 0.0, h - 1);
    d.dx = d.dy = 0;
    const auto x = static_cast<int32_t>(std::lround(px));
    const auto y = static_cast<int32_t>(std::lround(py));
    if (x == last_x && y == last_y) return;
    last_x = x, last_y = y;
    sink->mouse_move(x, y);
  }

  void on_event(Device& d, const input_event& ev) {
    if (ev.type == EV_SYN) {
      if (ev.code == SYN_DROPPED) {
        // The kernel's buffer overflowed: what follows up to the next report
        // is incomplete, and releases may have been lost.
        d.dropping = true;
        d.dx = d.dy = 0;
      } else if (ev.code == SYN_REPORT) {
        if (d.dropping) {
          d.dropping = false;
          release_held(d);
        } else {
          flush_motion(d);
        }
      }
      return;
    }
    if (d.dropping) return;
    if (ev.type == EV_KEY) on_key(d, ev.code, ev.value);
    else if (ev.type == EV_REL) on_rel(d, ev.code, ev.value);
  }

  // Reads what is queued; false when the device is gone (unplugged, end of file).
  bool read_device(Device& d) {
    constexpr size_t kRecords = 64;
    alignas(input_event) char buf[sizeof(input_event) * kRecords];
    while (true) {
      const size_t kept = d.carry.size();
      std::memcpy(buf, d.carry.data(), kept);
      const ssize_t n = read(d.opened.fd, buf + kept, sizeof buf - kept);
      if (n == 0) return false;
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN;
      }
      const size_t total = kept + static_cast<size_t>(n);
      const size_t whole = total / sizeof(input_event);
      for (size_t i = 0; i < whole; ++i) {
        input_event ev;
        std::memcpy(&ev, buf + i * sizeof ev, sizeof ev);
        try {
          on_event(d, ev);
        } catch (...) {
          // A failing handler loses its one event, never the device.
        }
      }
      d.carry.assign(buf + whole * sizeof(input_event), total - whole * sizeof(input_event));
      if (static_cast<size_t>(n) < sizeof buf - kept) return true;
    }
  }

  void apply_changes() {
    bool lost = false;
    for (const DeviceWatcher::Change& change : sources.devices->changes()) {
      if (!session_active) continue;  // read anew from present() when the session returns
      switch (change.kind) {
        case DeviceWatcher::Kind::kAdded:
          add(change.device);
          break;
        case DeviceWatcher::Kind::kChanged:
          if (!recheck(change.device)) lost = true;
          break;
        case DeviceWatcher::Kind::kRemoved:
          remove(change.device.node);
          break;
      }
    }
    if (lost && sources.access_lost) sources.access_lost();
  }
};

EvdevInputListener::EvdevInputListener(std::unique_ptr<State> state) : state_(std::move(state)) {}
EvdevInputListener::~EvdevInputListener() = default;

Result<std::unique_ptr<EvdevInputListener>> EvdevInputListener::create(InputEventSink& sink,
                                                                       std::unique_ptr<KeyMapper> keys,
                                                                       EvdevSources sources) {
  if (!sources.devices || !sources.open) return Error{"no source of input devices"};
  auto st = std::make_unique<State>();
  st->sink = &sink;
  st->keys = std::move(keys);
  st->sources = std::move(sources);
  st->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (st->wake_fd < 0) return Error{"cannot create the wake-up descriptor"};
  if (st->sources.desktop) st->on_desktop_change();
  st->session_active = !st->sources.session || st->sources.session->active();
  if (st->session_active) st->open_present();
  return std::unique_ptr<EvdevInputListener>(new EvdevInputListener(std::move(st)));
}

void EvdevInputListener::stop() {
  state_->stopping.store(true);
  const uint64_t one = 1;
  (void)!write(state_->wake_fd, &one, sizeof one);
}

void EvdevInputListener::set_screen(int32_t width, int32_t height) {
  state_->screen.store(pack(width, height));
  state_->sink->screen_size(width, height);
}

void EvdevInputListener::anchor_pointer(int32_t x, int32_t y) {
  state_->anchor.store(pack(x, y));
  state_->anchored.store(true);
}

size_t EvdevInputListener::device_count() const { return state_->device_count.load(); }

void EvdevInputListener::run() {
  State& st = *state_;
  enum : size_t { kWake, kDevices, kSession, kDesktop, kFirstDevice };
  std::vector<pollfd> fds;
  while (!st.stopping.load()) {
    fds.clear();
    fds.push_back({st.wake_fd, POLLIN, 0});
    fds.push_back({st.sources.devices->fd(), POLLIN, 0});
    fds.push_back({st.sources.session ? st.sources.session->fd() : -1, POLLIN, 0});
    fds.push_back({st.sources.desktop ? st.sources.desktop->fd() : -1, POLLIN, 0});
    for (const auto& d : st.devices) fds.push_back({d->opened.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), st.repeat_timeout()) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (st.stopping.load()) break;
    // Settings first: keys read in this round are mapped and repeated by them.
    if (fds[kDesktop].revents != 0) st.on_desktop_change();
    // A switch to another session closes the devices before anything more is
    // read from them: what is queued may be the other user's typing.
    // (The devices polled are then no longer the ones open: read next round.)
    const bool switched = fds[kSession].revents != 0 && st.on_session_change();
    if (!switched) {
      // Devices next: a device's last input arrives before its removal.
      std::vector<std::string> gone;
      for (size_t i = kFirstDevice; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        Device& d = *st.devices[i - kFirstDevice];
        if (!st.read_device(d)) gone.push_back(d.node);
      }
      for (const std::string& node : gone) st.remove(node);
    }
    if (fds[kDevices].revents != 0) st.apply_changes();
    st.fire_repeat();
  }
}

}  // namespace kittora

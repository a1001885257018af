// Input devices and their hot-plug through libudev.
#include <libudev.h>

#include <cstring>

#include "platform/linux/evdev/evdev_input.h"

namespace kittora {
namespace {

bool is_event_node(udev_device* dev) {
  const char* sysname = udev_device_get_sysname(dev);
  return sysname != nullptr && std::strncmp(sysname, "event", 5) == 0 &&
         udev_device_get_devnode(dev) != nullptr;
}

DeviceWatcher::Device describe(udev_device* dev) {
  DeviceWatcher::Device device;
  device.node = udev_device_get_devnode(dev);
  const char* dpi = udev_device_get_property_value(dev, "MOUSE_DPI");
  device.motion_scale = motion_scale_for_dpi(dpi ? dpi : "");
  return device;
}

class UdevDeviceWatcher final : public DeviceWatcher {
 public:
  UdevDeviceWatcher(udev* u, udev_monitor* monitor) : udev_(u), monitor_(monitor) {}
  ~UdevDeviceWatcher() override {
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
  }

  int fd() const override { return udev_monitor_get_fd(monitor_); }

  std::vector<Device> present() override {
    std::vector<Device> found;
    udev_enumerate* e = udev_enumerate_new(udev_);
    if (e == nullptr) return found;
    udev_enumerate_add_match_subsystem(e, "input");
    udev_enumerate_scan_devices(e);
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
      udev_device* dev = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
      if (dev == nullptr) continue;
      if (is_event_node(dev)) found.push_back(describe(dev));
      udev_device_unref(dev);
    }
    udev_enumerate_unref(e);
    return found;
  }

  std::vector<Change> changes() override {
    std::vector<Change> out;
    while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
      const char* action = udev_device_get_action(dev);
      if (action != nullptr && is_event_node(dev)) {
        // "change" comes when the access rules are applied again.
        if (std::strcmp(action, "add") == 0) {
          out.push_back({Kind::kAdded, describe(dev)});
        } else if (std::strcmp(action, "change") == 0) {
          out.push_back({Kind::kChanged, describe(dev)});
        } else if (std::strcmp(action, "remove") == 0) {
          out.push_back({Kind::kRemoved, describe(dev)});
        }
      }
      udev_device_unref(dev);
    }
    return out;
  }

 private:
  udev* udev_;
  udev_monitor* monitor_;
};

}  // namespace

Result<std::unique_ptr<DeviceWatcher>> make_udev_device_watcher() {
  udev* u = udev_new();
  if (u == nullptr) return Error{"cannot reach udev"};
  udev_monitor* monitor = udev_monitor_new_from_netlink(u, "udev");
  if (monitor == nullptr || udev_monitor_filter_add_match_subsystem_devtype(monitor, "input", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor) < 0) {
    if (monitor != nullptr) udev_monitor_unref(monitor);
    udev_unref(u);
    return Error{"cannot watch udev's input devices"};
  }
  return std::unique_ptr<DeviceWatcher>(new UdevDeviceWatcher(u, monitor));
}

}  // namespace kittora

#include "platform/linux/evdev/testing/evdev_fixture.h"

#include <libevdev/libevdev.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace kittora::evdev_test {

LibevdevPtr Recording::describe() const {
  LibevdevPtr dev(libevdev_new());
  libevdev_set_name(dev.get(), name.c_str());
  for (const auto& [type, code] : capabilities) {
    libevdev_enable_event_type(dev.get(), type);
    libevdev_enable_event_code(dev.get(), type, code, nullptr);
  }
  for (const auto& [code, value] : leds) {
    libevdev_enable_event_code(dev.get(), EV_LED, code, nullptr);
    libevdev_set_event_value(dev.get(), EV_LED, code, value);
  }
  return dev;
}

Result<Recording> parse_recording(const std::string& text) {
  Recording rec;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream in(line);
    std::string tag;
    if (!(in >> tag) || tag.front() == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (tag == "N:") {
      std::getline(in >> std::ws, rec.name);
    } else if (tag == "C:") {
      std::string type_name, code_name;
      in >> type_name;
      const int type = libevdev_event_type_from_name(type_name.c_str());
      if (type < 0) return Error{where + "unknown type " + type_name};
      while (in >> code_name) {
        const int code = libevdev_event_code_from_name(type, code_name.c_str());
        if (code < 0) return Error{where + "unknown code " + code_name};
        rec.capabilities.emplace_back(type, code);
      }
    } else if (tag == "L:") {
      std::string code_name;
      int value = 0;
      in >> code_name >> value;
      const int code = libevdev_event_code_from_name(EV_LED, code_name.c_str());
      if (code < 0) return Error{where + "unknown LED " + code_name};
      rec.leds.emplace_back(code, value);
    } else if (tag == "E:") {
      double seconds = 0;
      std::string type_name, code_name;
      int value = 0;
      if (!(in >> seconds >> type_name >> code_name >> value)) return Error{where + "bad event"};
      const int type = libevdev_event_type_from_name(type_name.c_str());
      const int code = type < 0 ? -1 : libevdev_event_code_from_name(type, code_name.c_str());
      if (code < 0) return Error{where + "unknown event " + type_name + " " + code_name};
      input_event ev{};
      ev.input_event_sec = static_cast<long>(seconds);
      ev.input_event_usec = static_cast<long>(std::lround((seconds - std::floor(seconds)) * 1e6));
      ev.type = static_cast<uint16_t>(type);
      ev.code = static_cast<uint16_t>(code);
      ev.value = value;
      rec.events.push_back(ev);
    } else {
      return Error{where + "unknown tag " + tag};
    }
  }
  return rec;
}

Result<Recording> load_recording(const std::string& path) {
  std::ifstream in(path);
  if (!in) return Error{"cannot read " + path};
  std::ostringstream text;
  text << in.rdbuf();
  return parse_recording(text.str());
}

std::string testdata(const std::string& name) {
  return std::string(KITTORA_SOURCE_DIR) + "/backend/platform/linux/evdev/testdata/" + name;
}

std::string as_bytes(const std::vector<input_event>& events) {
  return std::string(reinterpret_cast<const char*>(events.data()), events.size() * sizeof(input_event));
}

}  // namespace kittora::evdev_test

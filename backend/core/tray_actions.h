#pragma once
// What the tray menu's items do; each platform's tray (tray_appindicator,
// tray_notify_icon) runs these on its main thread.
#include <functional>

namespace kittora {

struct TrayActions {
  std::function<void()> open_dashboard;
  std::function<void()> toggle_pet;
  std::function<void()> toggle_click_through;
  std::function<void()> reset_pos;
  std::function<void()> quit;
};

}  // namespace kittora

#pragma once
// What the tray menu's items do; each platform's tray (tray_appindicator,
// tray_notify_icon) runs these on its main thread.
#include <functional>
#include <string_view>
#include <utility>

namespace kittora {

struct TrayActions {
  std::function<void()> open_dashboard;
  std::function<void()> toggle_pet;
  std::function<void()> toggle_click_through;
  std::function<void()> reset_pos;
  std::function<void()> quit;

  // The action of a menu item's id ("open_dashboard", "toggle_pet",
  // "toggle_click_through", "reset_pos", "quit"); null for any other id or
  // an action left empty.
  const std::function<void()>* find(std::string_view item_id) const {
    const std::pair<std::string_view, const std::function<void()>*> items[] = {
        {"open_dashboard", &open_dashboard}, {"toggle_pet", &toggle_pet},
        {"toggle_click_through", &toggle_click_through}, {"reset_pos", &reset_pos}, {"quit", &quit}};
    for (const auto& [id, action] : items) {
      if (id == item_id) return *action ? action : nullptr;
    }
    return nullptr;
  }
};

}  // namespace kittora

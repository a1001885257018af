#pragma once
// The tray icon and its menu (libayatana-appindicator3). Without a tray host
// the indicator simply stays unseen and the application runs on.
// Thread: main loop.
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"
#include "core/tray_actions.h"

namespace kittora {

class Tray {
 public:
  // icon: an icon theme name or an absolute path to an image.
  static Result<std::unique_ptr<Tray>> create(TrayActions actions, const std::string& icon);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Runs the action of a menu item id; unknown ids are ignored.
  void activate(const std::string& item_id);

 private:
  explicit Tray(TrayActions actions);

  struct Handles;
  TrayActions actions_;
  std::unique_ptr<Handles> handles_;
};

}  // namespace kittora

#pragma once
// The tray icon and its menu (Shell_NotifyIconW on a hidden top-level window). The
// icon is added again whenever Explorer restarts (TaskbarCreated); without a
// notification area the application runs on.
// Thread: the main thread (the one that pumps the window's messages).
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/tray_actions.h"

namespace kittora {

class Tray {
 public:
  // The window class of the tray's hidden window; its WM_COMMAND with a
  // menu item's command id runs that item.
  static constexpr const wchar_t* kWindowClass = L"KittoraTray";
  // `icon` may be null (no image).
  static Result<std::unique_ptr<Tray>> create(TrayActions actions, HICON icon);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Runs the action of a menu item id ("open_dashboard", ..., "quit");
  // unknown ids are ignored.
  void activate(const std::string& item_id);

  // What the notification area holds, for the test build's probe.
  struct State {
    bool shown = false;  // the last add was accepted
    int adds = 0;        // adds attempted (first one, then one per Explorer restart)
    std::wstring tooltip;
    std::vector<std::pair<UINT, std::wstring>> items;  // command id, text, in menu order
  };
  State state() const;

 private:
  explicit Tray(TrayActions actions);
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void add_icon();
  void show_menu();

  TrayActions actions_;
  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  bool shown_ = false;
  bool version4_ = false;  // the notification area speaks NOTIFYICON_VERSION_4
  int adds_ = 0;
};

}  // namespace kittora

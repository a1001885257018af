#include "platform/win32/tray_notify_icon.h"

#include <shellapi.h>

#include <cwchar>

#include "platform/win32/wide_text.h"

namespace kittora {
namespace {

constexpr UINT kTrayCallback = WM_APP + 1;
constexpr UINT kIconId = 1;
constexpr const wchar_t* kTooltip = L"Nimbi";

struct Item {
  UINT command;
  const char* id;
  const wchar_t* text;
};
// The menu, in order: five items, all enabled, no separators.
constexpr Item kItems[] = {
    {1, "open_dashboard", L"打开控制中心"},
    {2, "toggle_pet", L"显示 / 隐藏Nimbi"},
    {3, "toggle_click_through", L"切换鼠标穿透"},
    {4, "reset_pos", L"重置桌宠位置"},
    {5, "quit", L"退出Nimbi"},
};

UINT taskbar_created() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

NOTIFYICONDATAW icon_data(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kIconId;
  return data;
}

}  // namespace

Tray::Tray(TrayActions actions) : actions_(std::move(actions)) {}

Result<std::unique_ptr<Tray>> Tray::create(TrayActions actions, HICON icon) {
  std::unique_ptr<Tray> tray(new Tray(std::move(actions)));
  tray->icon_ = icon;
  tray->menu_ = CreatePopupMenu();
  if (!tray->menu_) return Error{"cannot create the tray menu: " + win32::error_text(GetLastError())};
  for (const Item& item : kItems) {
    if (!AppendMenuW(tray->menu_, MF_STRING, item.command, item.text)) {
      return Error{"cannot create the tray menu: " + win32::error_text(GetLastError())};
    }
  }
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = Tray::window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);
  // A top-level window that is never shown, not a message-only one: Explorer
  // announces its restart (TaskbarCreated) to the top-level windows only, and
  // only a top-level window can be the foreground window the menu needs.
  tray->window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, kTooltip, WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, window_class.hInstance, nullptr);
  if (!tray->window_) return Error{"cannot create the tray window: " + win32::error_text(GetLastError())};
  SetWindowLongPtrW(tray->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray.get()));
  // Explorer runs at medium integrity; its restart notice must reach us.
  ChangeWindowMessageFilterEx(tray->window_, taskbar_created(), MSGFLT_ALLOW, nullptr);
  tray->add_icon();
  return tray;
}

Tray::~Tray() {
  if (window_) {
    NOTIFYICONDATAW data = icon_data(window_);
    Shell_NotifyIconW(NIM_DELETE, &data);
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  if (menu_) DestroyMenu(menu_);
}

void Tray::add_icon() {
  NOTIFYICONDATAW data = icon_data(window_);
  data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (icon_ ? NIF_ICON : 0);
  data.uCallbackMessage = kTrayCallback;
  data.hIcon = icon_;
  wcsncpy(data.szTip, kTooltip, sizeof data.szTip / sizeof data.szTip[0] - 1);
  ++adds_;
  // After an Explorer restart the old icon is gone; a left-over one is replaced.
  Shell_NotifyIconW(NIM_DELETE, &data);
  shown_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  version4_ = false;
  if (shown_) {
    data.uVersion = NOTIFYICON_VERSION_4;
    version4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
  }
}

void Tray::show_menu() {
  POINT at{};
  GetCursorPos(&at);
  // The menu closes when the user clicks elsewhere only if its owner is the
  // foreground window; the null message after it lets the menu go away.
  SetForegroundWindow(window_);
  const UINT command = TrackPopupMenuEx(menu_, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y,
                                        window_, nullptr);
  PostMessageW(window_, WM_NULL, 0, 0);
  if (command != 0) PostMessageW(window_, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

void Tray::activate(const std::string& item_id) {
  if (const std::function<void()>* action = actions_.find(item_id)) (*action)();
}

Tray::State Tray::state() const {
  State state;
  state.shown = shown_;
  state.adds = adds_;
  state.tooltip = kTooltip;
  const int count = GetMenuItemCount(menu_);
  for (int i = 0; i < count; ++i) {
    wchar_t text[128] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = sizeof text / sizeof text[0];
    if (GetMenuItemInfoW(menu_, static_cast<UINT>(i), TRUE, &info)) state.items.emplace_back(info.wID, text);
  }
  return state;
}

LRESULT CALLBACK Tray::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* tray = reinterpret_cast<Tray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!tray) return DefWindowProcW(window, message, wparam, lparam);
  if (message == kTrayCallback) {
    // NOTIFYICON_VERSION_4: the event is in the low word of lparam.
    switch (LOWORD(lparam)) {
      case WM_LBUTTONUP:
        // A left click shows the control centre and, as a right click, opens the menu.
        tray->activate("open_dashboard");
        tray->show_menu();
        break;
      case WM_CONTEXTMENU:  // version 4: after the right button's up
        if (tray->version4_) tray->show_menu();
        break;
      case WM_RBUTTONUP:  // older notification areas send only this
        if (!tray->version4_) tray->show_menu();
        break;
      default:
        break;
    }
    return 0;
  }
  if (message == WM_COMMAND) {
    const UINT command = LOWORD(wparam);
    for (const Item& item : kItems) {
      if (item.command == command) tray->activate(item.id);
    }
    return 0;
  }
  if (message == taskbar_created() && message != 0) {
    tray->add_icon();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace kittora

#include "platform/win32/shell_win32.h"

#include <commdlg.h>
#include <dwmapi.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <cassert>
#include <cmath>
#include <thread>
#include <utility>

#include "models/settings.h"
#include "pet_window/pet_window.h"
#include "platform/win32/embedded_files.h"
#include "platform/win32/wide_text.h"

namespace kittora {
namespace {

constexpr const wchar_t* kTitle = L"Nimbi";
constexpr const wchar_t* kTaskClass = L"KittoraTasks";
constexpr UINT kRunTask = WM_APP + 10;
constexpr UINT kStartDrag = WM_APP + 11;
constexpr int kDashboardWidth = 1160, kDashboardHeight = 790;
constexpr int kDashboardMinWidth = 960, kDashboardMinHeight = 680;

std::thread::id g_main_thread;
// The one shell of the process, for the window procedure.
Win32Shell* g_shell = nullptr;
void assert_main_thread() { assert(std::this_thread::get_id() == g_main_thread); }

int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

UINT dpi_of(HWND window) {
  const UINT dpi = window ? GetDpiForWindow(window) : 0;
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

UINT dpi_of(HMONITOR monitor) {
  UINT x = 0, y = 0;
  if (monitor && SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) && x) return x;
  return GetDpiForSystem();
}

HMONITOR primary_monitor() { return MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY); }

std::optional<RECT> monitor_rect(HMONITOR monitor, bool work_area) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return work_area ? info.rcWork : info.rcMonitor;
}

// "json" -> L"JSON (*.json)\0*.json\0\0"-style filter; empty: all files.
std::wstring dialog_filter(const FileDialogRequest& request) {
  std::wstring filter;
  if (!request.filter_extension.empty()) {
    const std::wstring pattern = L"*." + win32::to_wide(request.filter_extension);
    const std::wstring name = request.filter_name.empty() ? pattern : win32::to_wide(request.filter_name);
    filter += name + L" (" + pattern + L")";
    filter.push_back(L'\0');
    filter += pattern;
    filter.push_back(L'\0');
  }
  filter += L"*.*";
  filter.push_back(L'\0');
  filter += L"*.*";
  filter.push_back(L'\0');
  return filter;
}

}  // namespace

Win32Shell::Win32Shell(Win32ShellOptions options) : options_(std::move(options)) {}

Result<std::unique_ptr<Win32Shell>> Win32Shell::create(Win32ShellOptions options) {
  g_main_thread = std::this_thread::get_id();
  std::unique_ptr<Win32Shell> shell(new Win32Shell(std::move(options)));
  g_shell = shell.get();
  const HINSTANCE instance = shell->options_.instance;

  WNDCLASSEXW tasks{};
  tasks.cbSize = sizeof tasks;
  tasks.lpfnWndProc = task_proc;
  tasks.hInstance = instance;
  tasks.lpszClassName = kTaskClass;
  RegisterClassExW(&tasks);
  shell->tasks_ = CreateWindowExW(0, kTaskClass, kTitle, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!shell->tasks_) return Error{"cannot create the main window: " + win32::error_text(GetLastError())};
  // Its timers find the shell's waiting tasks through it.
  SetWindowLongPtrW(shell->tasks_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shell.get()));

  for (const wchar_t* name : {kPetClass, kDashboardClass}) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.hIcon = shell->options_.icon;
    window_class.hIconSm = shell->options_.small_icon;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The pet stays clear where its page is; the dashboard's page paints all of it.
    window_class.hbrBackground = name == kPetClass ? nullptr : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    window_class.lpszClassName = name;
    RegisterClassExW(&window_class);
  }

  shell->core_ = std::make_unique<ShellCore>(*shell);

  // The pet: frameless, above other windows, not in the taskbar, and see-
  // through where its page is (WebView2 draws straight to the compositor with
  // a clear background).
  const UINT primary_dpi = dpi_of(primary_monitor());
  shell->pet_width_ = pet_window::kDefaultWidth;
  shell->pet_height_ = pet_window::kDefaultHeight;
  shell->pet_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOREDIRECTIONBITMAP, kPetClass, kTitle,
                                WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU, 0, 0, scaled(shell->pet_width_, primary_dpi),
                                scaled(shell->pet_height_, primary_dpi), nullptr, nullptr, instance, nullptr);
  if (!shell->pet_) return Error{"cannot create the pet window: " + win32::error_text(GetLastError())};
  SetWindowLongPtrW(shell->pet_, GWLP_USERDATA, static_cast<LONG_PTR>(PageId::kPet) + 1);
  // Layered once, here, fully opaque, before a view is in it; click-through
  // then toggles only WS_EX_TRANSPARENT (set_click_through). A layered window
  // with WS_EX_TRANSPARENT is the documented way to let the pointer through
  // (a plain window with WS_EX_TRANSPARENT still takes it); turning a window
  // layered while WebView2 already draws into it is not.
  SetWindowLongPtrW(shell->pet_, GWL_EXSTYLE, GetWindowLongPtrW(shell->pet_, GWL_EXSTYLE) | WS_EX_LAYERED);
  SetLayeredWindowAttributes(shell->pet_, 0, 255, LWA_ALPHA);

  // The control centre: a normal window whose title bar the page draws; its
  // frame is kept for the resize borders, the shadow and snapping.
  const auto work = monitor_rect(primary_monitor(), true).value_or(RECT{0, 0, 1024, 768});
  // At a large scale on a small screen it would not fit: it gets the work area.
  const int width = std::min<int>(scaled(kDashboardWidth, primary_dpi), work.right - work.left);
  const int height = std::min<int>(scaled(kDashboardHeight, primary_dpi), work.bottom - work.top);
  const int x = work.left + std::max(0L, (work.right - work.left - width) / 2);
  const int y = work.top + std::max(0L, (work.bottom - work.top - height) / 2);
  shell->dashboard_ = CreateWindowExW(WS_EX_APPWINDOW, kDashboardClass, kTitle, WS_OVERLAPPEDWINDOW, x, y, width,
                                      height, nullptr, nullptr, instance, nullptr);
  if (!shell->dashboard_) return Error{"cannot create the control centre: " + win32::error_text(GetLastError())};
  SetWindowLongPtrW(shell->dashboard_, GWLP_USERDATA, static_cast<LONG_PTR>(PageId::kDashboard) + 1);
  // The frame the system would draw is removed in WM_NCCALCSIZE; let it recompute now.
  SetWindowPos(shell->dashboard_, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const MARGINS shadow{0, 0, 1, 0};
  DwmExtendFrameIntoClientArea(shell->dashboard_, &shadow);

  // The pet shows once its page exists: before, it would be an invisible
  // rectangle on top of everything that takes the clicks.
  shell->core_->add_page_load_listener([raw = shell.get()](PageId page) {
    if (page != PageId::kPet || raw->pet_page_loaded_) return;
    raw->pet_page_loaded_ = true;
    if (raw->pet_ && raw->pet_wanted_visible_) ShowWindow(raw->pet_, SW_SHOWNOACTIVATE);
  });
  shell->engine_ = shell->options_.make_engine(*shell, *shell->core_);
  shell->engine_->attach(PageId::kPet, shell->pet_);
  shell->engine_->attach(PageId::kDashboard, shell->dashboard_);
  shell->place_pet_bottom_right();
  return shell;
}

Win32Shell::~Win32Shell() {
  shut_down();
  g_shell = nullptr;
}

void Win32Shell::shut_down() {
  if (engine_) engine_->shut_down();
  for (HWND* window : {&pet_, &dashboard_}) {
    if (*window) {
      HWND gone = *window;
      *window = nullptr;
      SetWindowLongPtrW(gone, GWLP_USERDATA, 0);
      DestroyWindow(gone);
    }
  }
}

// ---- Main thread -------------------------------------------------------------

void Win32Shell::post_to_main(std::function<void()> task) {
  auto* held = new std::function<void()>(std::move(task));
  if (!tasks_ || !PostMessageW(tasks_, kRunTask, 0, reinterpret_cast<LPARAM>(held))) delete held;
}

void Win32Shell::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) {
  if (!tasks_) return;
  const UINT_PTR id = next_timer_++;
  timed_[id] = std::move(task);
  SetTimer(tasks_, id, static_cast<UINT>(std::max<long long>(USER_TIMER_MINIMUM, delay.count())), nullptr);
}

LRESULT CALLBACK Win32Shell::task_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER) {
    KillTimer(window, wparam);
    auto* shell = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!shell) return 0;
    const auto it = shell->timed_.find(wparam);
    if (it == shell->timed_.end()) return 0;
    std::function<void()> task = std::move(it->second);
    shell->timed_.erase(it);
    try {
      task();
    } catch (const std::exception&) {
      // A fault in one task must not take the message loop down with it.
    }
    return 0;
  }
  if (message == kRunTask) {
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    try {
      (*task)();
    } catch (const std::exception&) {
      // A fault in one task must not take the message loop down with it.
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// ---- Pages ---------------------------------------------------------------------

void Win32Shell::load_page(PageId page, const std::string& url) { engine_->load(page, url); }
void Win32Shell::reload_page(PageId page) { engine_->reload(page); }
void Win32Shell::unload_page(PageId page) { engine_->unload(page); }
std::string Win32Shell::page_address(PageId page) { return window(page) ? engine_->address(page) : std::string(); }
void Win32Shell::deliver(PageId page, const std::string& batch_json) {
  if (window(page)) engine_->deliver(page, batch_json);
}

std::optional<Bytes> Win32Shell::embedded_file(std::string_view file) {
  const std::optional<std::string_view> found = find_embedded_file(file);
  if (!found) return std::nullopt;
  return Bytes{found->data(), found->size(), nullptr};
}

// ---- Windows -------------------------------------------------------------------

LRESULT CALLBACK Win32Shell::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const LONG_PTR tag = GetWindowLongPtrW(window, GWLP_USERDATA);
  if (tag == 0 || !g_shell) return DefWindowProcW(window, message, wparam, lparam);
  return g_shell->handle(static_cast<PageId>(tag - 1), window, message, wparam, lparam);
}

LRESULT Win32Shell::handle(PageId page, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const bool is_pet = page == PageId::kPet;
  switch (message) {
    case WM_NCCALCSIZE:
      if (!is_pet && wparam) {
        // The page draws the title bar: keep the system's side and bottom
        // borders (resize handles) and give the caption to the page.
        auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
        const LONG top = params->rgrc[0].top;
        const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
        params->rgrc[0].top = top;
        if (IsZoomed(window)) {
          // A maximised window hangs its frame off the screen's edge.
          const UINT dpi = dpi_of(window);
          params->rgrc[0].top += GetSystemMetricsForDpi(SM_CYFRAME, dpi) +
                                 GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
        }
        return result;
      }
      break;
    case WM_GETMINMAXINFO:
      if (!is_pet) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        const UINT dpi = dpi_of(window);
        info->ptMinTrackSize.x = scaled(kDashboardMinWidth, dpi);
        info->ptMinTrackSize.y = scaled(kDashboardMinHeight, dpi);
        return 0;
      }
      break;
    case WM_SIZE:
      engine_->fit(page, window);
      if (!is_pet && wparam != SIZE_MINIMIZED) {
        const bool maximized = wparam == SIZE_MAXIMIZED;
        if (maximized != dashboard_maximized_) {
          dashboard_maximized_ = maximized;
          core_->on_maximized_changed(page, maximized);
        }
      }
      return 0;
    case WM_MOVE:
      if (engine_) engine_->moved(page);
      break;
    case WM_SETFOCUS:
      // Activated (Alt-Tab, the tray, a second start) or shown: typing goes
      // into the page, not into the empty host window.
      if (engine_) engine_->focus(page);
      return 0;
    case WM_SHOWWINDOW:
      post_to_main([this, page] {
        if (HWND w = this->window(page)) engine_->fit(page, w);
      });
      break;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      if (is_pet) {
        const UINT dpi = HIWORD(wparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, scaled(pet_width_, dpi),
                     scaled(pet_height_, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
        keep_pet_on_screen();
      } else {
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    }
    case WM_DISPLAYCHANGE:
      if (is_pet) keep_pet_on_screen();
      break;
    case kStartDrag: {
      // Posted, so the page's request is answered before the move loop runs.
      ReleaseCapture();
      POINT at{};
      GetCursorPos(&at);
      SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
      return 0;
    }
    case WM_CLOSE:
      // The control centre survives every close; the pet closes for good.
      if (core_->on_close_request(page)) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      engine_->detach(page);
      (is_pet ? pet_ : dashboard_) = nullptr;
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wparam && session_end_) {
        auto handler = std::exchange(session_end_, nullptr);
        handler();
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Shell::show_window(PageId page) {
  assert_main_thread();
  HWND w = window(page);
  if (!w) return;
  if (page == PageId::kPet && !pet_page_loaded_) {
    pet_wanted_visible_ = true;
    return;
  }
  ShowWindow(w, IsIconic(w) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(w);
  // Already the foreground and focus window, it gets no WM_SETFOCUS.
  if (GetFocus() == w) engine_->focus(page);
}

void Win32Shell::hide_window(PageId page) {
  if (page == PageId::kPet) pet_wanted_visible_ = false;
  if (HWND w = window(page)) ShowWindow(w, SW_HIDE);
}

void Win32Shell::minimize_window(PageId page) {
  if (HWND w = window(page)) ShowWindow(w, SW_MINIMIZE);
}

void Win32Shell::toggle_maximize_window(PageId page) {
  if (HWND w = window(page)) ShowWindow(w, IsZoomed(w) ? SW_RESTORE : SW_MAXIMIZE);
}

bool Win32Shell::is_window_maximized(PageId page) {
  HWND w = window(page);
  return w && IsZoomed(w);
}

void Win32Shell::start_window_drag(PageId page) {
  if (HWND w = window(page)) PostMessageW(w, kStartDrag, 0, 0);
}

void Win32Shell::request_window_close(PageId page) {
  if (HWND w = window(page)) PostMessageW(w, WM_CLOSE, 0, 0);
}

void Win32Shell::set_click_through(bool on) {
  pet_click_through_ = on;
  if (!pet_) return;
  // The window is layered from its creation: WS_EX_TRANSPARENT on it lets
  // every pointer event fall through to what lies beneath, its page's view
  // included.
  LONG_PTR style = GetWindowLongPtrW(pet_, GWL_EXSTYLE);
  style = on ? (style | WS_EX_TRANSPARENT) : (style & ~static_cast<LONG_PTR>(WS_EX_TRANSPARENT));
  SetWindowLongPtrW(pet_, GWL_EXSTYLE, style);
}

void Win32Shell::apply_pet_window_settings(const AppSettings& settings) {
  assert_main_thread();
  if (!pet_) return;
  pet_wanted_visible_ = settings.pet_visible;
  ShowWindow(pet_, settings.pet_visible && pet_page_loaded_ ? SW_SHOWNOACTIVATE : SW_HIDE);
  SetWindowPos(pet_, settings.pet_always_on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  set_click_through(settings.pet_click_through);
}

void Win32Shell::place_pet_bottom_right() {
  assert_main_thread();
  if (!pet_) return;
  const auto monitor = monitor_rect(MonitorFromWindow(pet_, MONITOR_DEFAULTTONULL), false);
  if (!monitor) return;
  const double scale = dpi_of(pet_) / static_cast<double>(USER_DEFAULT_SCREEN_DPI);
  std::optional<pet_window::Size> size;
  if (RECT r{}; GetWindowRect(pet_, &r)) size = pet_window::Size{r.right - r.left, r.bottom - r.top};
  const auto at = pet_window::bottom_right_position(
      scale, {monitor->right - monitor->left, monitor->bottom - monitor->top}, size);
  SetWindowPos(pet_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Shell::keep_pet_on_screen() {
  if (!pet_) return;
  RECT r{};
  if (!GetWindowRect(pet_, &r)) return;
  const auto monitor = monitor_rect(MonitorFromRect(&r, MONITOR_DEFAULTTONULL), false);
  if (!monitor) {
    // Off every monitor now (a display went away): back to its corner.
    place_pet_bottom_right();
    return;
  }
  const LONG w = r.right - r.left, h = r.bottom - r.top;
  const LONG x = std::clamp(r.left, monitor->left, std::max(monitor->left, monitor->right - w));
  const LONG y = std::clamp(r.top, monitor->top, std::max(monitor->top, monitor->bottom - h));
  if (x != r.left || y != r.top) SetWindowPos(pet_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Shell::resize_pet_window(double width, double height) {
  assert_main_thread();
  if (!pet_) return;
  const double scale = dpi_of(pet_) / static_cast<double>(USER_DEFAULT_SCREEN_DPI);
  RECT r{};
  if (!GetWindowRect(pet_, &r)) return;
  std::optional<pet_window::Rect> bounds;
  if (const auto m = monitor_rect(MonitorFromWindow(pet_, MONITOR_DEFAULTTONULL), false)) {
    bounds = pet_window::Rect{m->left, m->top, m->right - m->left, m->bottom - m->top};
  }
  const auto plan = pet_window::plan_resize(width, height, scale, {r.left, r.top},
                                            {r.right - r.left, r.bottom - r.top}, bounds);
  if (!plan) return;
  pet_width_ = static_cast<int>(std::lround(plan->size.width / scale));
  pet_height_ = static_cast<int>(std::lround(plan->size.height / scale));
  const auto resize = [&] {
    SetWindowPos(pet_, nullptr, 0, 0, plan->size.width, plan->size.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  const auto move = [&] {
    SetWindowPos(pet_, nullptr, plan->position.x, plan->position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  if (plan->resize_first) {
    resize();
    move();
  } else {
    move();
    resize();
  }
}

// ---- Outside the pages ---------------------------------------------------------

void Win32Shell::run_file_dialog(PageId parent, const FileDialogRequest& request,
                                 std::function<void(std::optional<std::string> path)> done) {
  // Run from the message loop, so `done` comes after this returns; the
  // dialog's own loop keeps both windows and the tray alive meanwhile.
  post_to_main([this, parent, request, done = std::move(done)] {
    std::wstring file(32768, L'\0');
    const std::wstring name = win32::to_wide(request.default_name);
    std::copy_n(name.begin(), std::min(name.size(), file.size() - 1), file.begin());
    const std::wstring filter = dialog_filter(request);
    const std::wstring title = win32::to_wide(request.title);
    const std::wstring extension = win32::to_wide(request.filter_extension);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window(parent);
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
    dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR |
                   (request.save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    const BOOL chosen = request.save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    done(chosen ? std::optional<std::string>(win32::to_utf8(file.c_str())) : std::nullopt);
  });
}

void Win32Shell::open_external(const std::string& url) {
  const std::wstring wide = win32::to_wide(url);
  ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void Win32Shell::log(LogLevel level, const std::string& message) {
  OutputDebugStringW(win32::to_wide("Kittora: " + message + "\n").c_str());
  if (level == LogLevel::kWarning) {
    std::fprintf(stderr, "Kittora: %s\n", message.c_str());
    std::fflush(stderr);
  }
}

}  // namespace kittora

// kittora.exe end to end under Wine: the product's start without a WebView2
// runtime, and the test build (test/kittora.exe), whose pages are a stand-in
// that answers the bridge over named pipes: its windows, tray, one-copy
// guard, command surface, hooks and orderly exit.
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "db/database.h"
#include "platform/win32/single_instance_win32.h"
#include "platform/win32/testing/app_process_win32.h"
#include "platform/win32/testing/send_input.h"
#include "platform/win32/wide_text.h"
#include "testing/test_support.h"

namespace kittora {
namespace {

using testing_win32::beside_tests;
using testing_win32::eventually;
using testing_win32::Process;

// One page's end of the bridge: JSON lines over the stand-in's named pipe.
class Page {
 public:
  explicit Page(const std::wstring& name) {
    eventually([&] {
      pipe_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      return pipe_ != INVALID_HANDLE_VALUE;
    });
  }
  ~Page() {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  }
  bool connected() const { return pipe_ != INVALID_HANDLE_VALUE; }

  // Sends one request and returns its answer; events seen meanwhile are kept.
  Json request(Json message) {
    message["id"] = ++next_id_;
    const std::string line = message.dump() + "\n";
    DWORD written = 0;
    if (!WriteFile(pipe_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) return Json();
    while (auto reply = read()) {
      if (reply->contains("event")) {
        events.push_back(*reply);
      } else if ((*reply)["id"] == next_id_) {
        return *reply;
      }
    }
    return Json();
  }
  Json call(const std::string& cmd, Json args = Json::object()) {
    return request({{"cmd", cmd}, {"args", std::move(args)}});
  }
  // Reads until an event `name` arrives (kept in `events` too); its payload.
  std::optional<Json> wait_event(const std::string& name) {
    for (size_t seen = 0;;) {
      for (; seen < events.size(); ++seen) {
        if (events[seen]["event"] == name) {
          Json payload = events[seen]["payload"];
          events.erase(events.begin(), events.begin() + static_cast<long>(seen) + 1);
          return payload;
        }
      }
      auto message = read();
      if (!message) return std::nullopt;
      if (message->contains("event")) events.push_back(*message);
    }
  }

  std::vector<Json> events;

 private:
  std::optional<Json> read() {
    for (;;) {
      if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
        Json message = Json::parse(buffer_.substr(0, end), nullptr, false);
        buffer_.erase(0, end + 1);
        return message;
      }
      char chunk[4096];
      DWORD got = 0;
      if (!ReadFile(pipe_, chunk, sizeof chunk, &got, nullptr) || got == 0) return std::nullopt;
      buffer_.append(chunk, got);
    }
  }

  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  std::string buffer_;
  int next_id_ = 0;
};

RECT window_rect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

// The test build running on a private data folder, with both pages connected.
class RunningApp {
 public:
  explicit RunningApp(const std::filesystem::path& data_dir, std::vector<std::wstring> args = {})
      : data_dir_(data_dir),
        pipe_(L"kittora-app-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count_)),
        process_(beside_tests(KITTORA_TEST_APP_BIN), args, environment()),
        dashboard(L"\\\\.\\pipe\\" + pipe_ + L"-dashboard"),
        pet(L"\\\\.\\pipe\\" + pipe_ + L"-pet") {
    EXPECT_TRUE(process_.started());
    EXPECT_TRUE(dashboard.connected() && pet.connected());
    // The pet says it has drawn, as its page does: the control centre's page starts.
    EXPECT_TRUE(pet.call("pet_ready").contains("ok"));
    // Served only once the set-up has run.
    EXPECT_TRUE(dashboard.call("get_settings").contains("ok"));
  }
  std::vector<std::pair<std::wstring, std::wstring>> environment() const {
    return {{L"KITTORA_TEST_DATA_DIR", data_dir_.wstring()}, {L"KITTORA_TEST_PIPE", pipe_}};
  }
  // Another start of the test build on the same data folder.
  Process start_again(const std::vector<std::wstring>& args = {}) {
    return Process(beside_tests(KITTORA_TEST_APP_BIN), args,
                   {{L"KITTORA_TEST_DATA_DIR", data_dir_.wstring()}, {L"KITTORA_TEST_PIPE", pipe_ + L"-second"}});
  }
  Process& process() { return process_; }

 private:
  static inline int count_ = 0;
  std::filesystem::path data_dir_;
  std::wstring pipe_;
  Process process_;

 public:
  Page dashboard;
  Page pet;
};

HWND find(const wchar_t* window_class) { return FindWindowW(window_class, nullptr); }
HWND tray_window() { return FindWindowW(L"KittoraTray", nullptr); }

void dpi_aware() {
  // Window rectangles in physical pixels, as the program sets them.
  static const bool once = SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  (void)once;
}

bool screen_is(int width, int height) {
  return GetSystemMetrics(SM_CXSCREEN) == width && GetSystemMetrics(SM_CYSCREEN) == height;
}

// ---- Without the WebView2 runtime ---------------------------------------------

TEST(WindowsApp, WithoutWebView2RuntimeTellsTheUserInChineseAndExitsCleanly) {
  testing::TempDir dir;
  const auto notice = dir.path() / "notice.txt";
  Process app(beside_tests(KITTORA_APP_BIN), {}, {{L"KITTORA_TEST_NOTICE_FILE", notice.wstring()}});
  ASSERT_TRUE(app.started());
  EXPECT_EQ(app.wait(120000), std::optional<DWORD>(0));
  std::ifstream in(notice, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("需要 Microsoft Edge WebView2 运行时"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos);
  EXPECT_NE(text.str().find("重新启动 Nimbi"), std::string::npos);
  // It left before opening any window.
  EXPECT_EQ(find(L"KittoraPet"), nullptr);
}

// ---- The test build ------------------------------------------------------------

TEST(WindowsApp, AStartOnADataFileItCannotUseTellsTheUserWhichFileAndLeavesItAsItWas) {
  testing::TempDir dir;
  const auto data = dir.path() / "data";
  const auto file = data / "kittora.db";
  std::filesystem::create_directories(data);
  {
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &conn), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(conn, "CREATE VIEW daily_stats AS SELECT 1 AS date", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(conn);
  }
  auto bytes = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string before = bytes(file);
  const auto notice = dir.path() / "notice.txt";
  Process app(beside_tests(KITTORA_TEST_APP_BIN), {},
              {{L"KITTORA_TEST_DATA_DIR", data.wstring()},
               {L"KITTORA_TEST_PIPE", L"kittora-app-test-damaged-" + std::to_wstring(GetCurrentProcessId())},
               {L"KITTORA_TEST_NOTICE_FILE", notice.wstring()}});
  ASSERT_TRUE(app.started());
  EXPECT_EQ(app.wait(120000), std::optional<DWORD>(EXIT_FAILURE));
  EXPECT_EQ(bytes(notice), "数据文件 " + win32::to_utf8(file.wstring()) +
                               " 中的表 daily_stats（是视图而不是数据表）与本程序所需的结构不符，无法自动修复；"
                               "为保护数据，文件未做任何改动");
  EXPECT_TRUE(bytes(file) == before) << "the file was changed";
}

TEST(WindowsApp, WindowsHaveTheirClassStylesSizesAndPlaces) {
  dpi_aware();
  if (!screen_is(1920, 1080) || GetDpiForSystem() != 96) GTEST_SKIP() << "needs a 1920x1080 screen at 96 DPI";
  testing::TempDir dir;
  RunningApp app(dir.path() / "data");
  HWND pet = find(L"KittoraPet");
  HWND dashboard = find(L"KittoraDashboard");
  ASSERT_TRUE(pet && dashboard);

  const LONG_PTR pet_style = GetWindowLongPtrW(pet, GWL_STYLE);
  const LONG_PTR pet_ex = GetWindowLongPtrW(pet, GWL_EXSTYLE);
  EXPECT_TRUE(pet_style & WS_POPUP);
  EXPECT_FALSE(pet_style & (WS_CAPTION | WS_THICKFRAME));  // frameless, not resizable by the user
  EXPECT_TRUE(pet_ex & WS_EX_TOPMOST);
  EXPECT_TRUE(pet_ex & WS_EX_TOOLWINDOW);  // not in the taskbar
  EXPECT_FALSE(pet_ex & WS_EX_APPWINDOW);
  EXPECT_FALSE(pet_ex & WS_EX_TRANSPARENT);  // click-through is off by default
  EXPECT_TRUE(IsWindowVisible(pet));
  const RECT p = window_rect(pet);
  // 390 x 340 at the bottom right of the 1920 x 1080 monitor: (1502, 672).
  EXPECT_EQ(p.left, 1502);
  EXPECT_EQ(p.top, 672);
  EXPECT_EQ(p.right - p.left, 390);
  EXPECT_EQ(p.bottom - p.top, 340);

  const LONG_PTR dash_style = GetWindowLongPtrW(dashboard, GWL_STYLE);
  EXPECT_TRUE(dash_style & WS_THICKFRAME);
  EXPECT_TRUE(dash_style & WS_MINIMIZEBOX);
  EXPECT_TRUE(dash_style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(GetWindowLongPtrW(dashboard, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);  // in the taskbar
  EXPECT_TRUE(IsWindowVisible(dashboard));
  const RECT d = window_rect(dashboard);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(d.right - d.left, 1160);
  EXPECT_EQ(d.bottom - d.top, 790);
  EXPECT_EQ(d.left, work.left + (work.right - work.left - 1160) / 2);
  EXPECT_EQ(d.top, work.top + (work.bottom - work.top - 790) / 2);
  // The page draws the title bar: the client area reaches the window's top.
  RECT client{};
  GetClientRect(dashboard, &client);
  POINT origin{0, 0};
  ClientToScreen(dashboard, &origin);
  EXPECT_EQ(origin.y, d.top);
}

TEST(WindowsApp, WindowsAreScaledForTheMonitorsDpi) {
  dpi_aware();
  if (!screen_is(1920, 1080)) GTEST_SKIP() << "needs a 1920x1080 screen";
  // Wine takes the scale from the registry (where winecfg writes it) when a
  // program starts.
  struct Scale {
    HKEY key = nullptr;
    explicit Scale(DWORD dpi) {
      RegCreateKeyExW(HKEY_CURRENT_CONFIG, L"Software\\Fonts", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
      RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    }
    ~Scale() {
      const DWORD normal = 96;
      RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&normal), sizeof normal);
      RegCloseKey(key);
    }
  } scale(144);

  testing::TempDir dir;
  RunningApp app(dir.path() / "data");
  HWND pet = find(L"KittoraPet");
  HWND dashboard = find(L"KittoraDashboard");
  ASSERT_TRUE(pet && dashboard);
  // (Wine answers GetDpiForWindow with the asking process's scale: the size tells.)
  const RECT p = window_rect(pet);
  if (p.right - p.left == 390) GTEST_SKIP() << "this Wine does not take 144 DPI from the registry";
  // 585 x 510 with margins 42 and 102: (1293, 468).
  EXPECT_EQ(p.right - p.left, 585);
  EXPECT_EQ(p.bottom - p.top, 510);
  EXPECT_EQ(p.left, 1293);
  EXPECT_EQ(p.top, 468);
  // 1160 x 790 at 1.5 is taller than the screen: it is fitted into the work area.
  const RECT d = window_rect(dashboard);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(d.right - d.left, 1740);
  EXPECT_EQ(d.bottom - d.top, std::min<LONG>(1185, work.bottom - work.top));
  EXPECT_GE(d.top, work.top);
  EXPECT_LE(d.bottom, work.bottom);
}

TEST(WindowsApp, TrayHoldsTheIconTooltipAndMenuAndComesBackAfterExplorerRestarts) {
  testing::TempDir dir;
  RunningApp app(dir.path() / "data");
  Json tray = app.dashboard.request({{"probe", "tray"}})["ok"];
  EXPECT_EQ(tray["tooltip"], "Nimbi");
  const std::vector<std::string> texts = {"打开控制中心", "显示 / 隐藏Nimbi", "切换鼠标穿透", "重置桌宠位置", "退出Nimbi"};
  ASSERT_EQ(tray["items"].size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(tray["items"][i]["text"], texts[i]);
  EXPECT_EQ(tray["adds"], 1);
  const bool shown = tray["shown"];

  // Explorer announces its restart to every top-level window, as here.
  ASSERT_NE(tray_window(), nullptr);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG, 5000,
                      &ignored);
  EXPECT_TRUE(eventually([&] {
    tray = app.dashboard.request({{"probe", "tray"}})["ok"];
    return tray["adds"] == 2;
  })) << tray.dump();
  EXPECT_EQ(tray["shown"], shown);
  PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(eventually([&] {
    tray = app.dashboard.request({{"probe", "tray"}})["ok"];
    return tray["adds"] == 3;
  })) << tray.dump();
}

TEST(WindowsApp, TrayItemsToggleThePetAndClickThroughAndPlaceIt) {
  dpi_aware();
  testing::TempDir dir;
  RunningApp app(dir.path() / "data");
  HWND pet = find(L"KittoraPet");
  HWND tray = tray_window();
  ASSERT_TRUE(pet && tray);
  const RECT home = window_rect(pet);

  PostMessageW(tray, WM_COMMAND, 2, 0);  // toggle_pet
  auto settings = app.dashboard.wait_event("settings-updated");
  ASSERT_TRUE(settings);
  EXPECT_EQ((*settings)["petVisible"], false);
  EXPECT_TRUE(eventually([&] { return !IsWindowVisible(pet); }));
  PostMessageW(tray, WM_COMMAND, 2, 0);
  settings = app.dashboard.wait_event("settings-updated");
  EXPECT_EQ((*settings)["petVisible"], true);
  EXPECT_TRUE(eventually([&] { return IsWindowVisible(pet) != FALSE; }));

  PostMessageW(tray, WM_COMMAND, 3, 0);  // toggle_click_through
  settings = app.dashboard.wait_event("settings-updated");
  ASSERT_TRUE(settings);
  EXPECT_EQ((*settings)["petClickThrough"], true);
  const LONG_PTR through = WS_EX_TRANSPARENT | WS_EX_LAYERED;
  EXPECT_EQ(GetWindowLongPtrW(pet, GWL_EXSTYLE) & through, through);
  PostMessageW(tray, WM_COMMAND, 3, 0);
  settings = app.dashboard.wait_event("settings-updated");
  EXPECT_EQ((*settings)["petClickThrough"], false);
  EXPECT_EQ(GetWindowLongPtrW(pet, GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0);
  // Stored, not only applied.
  EXPECT_EQ(app.dashboard.call("get_settings")["ok"]["petClickThrough"], false);

  SetWindowPos(pet, nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  PostMessageW(tray, WM_COMMAND, 4, 0);  // reset_pos
  EXPECT_TRUE(eventually([&] {
    const RECT r = window_rect(pet);
    return r.left == home.left && r.top == home.top;
  }));

  // open_dashboard after the control centre was closed (hidden).
  HWND dashboard = find(L"KittoraDashboard");
  EXPECT_EQ(app.dashboard.call("window_close")["ok"], nullptr);
  EXPECT_EQ(app.dashboard.wait_event("dashboard-visibility"), Json(false));
  EXPECT_TRUE(eventually([&] { return !IsWindowVisible(dashboard); }));
  PostMessageW(tray, WM_COMMAND, 1, 0);
  EXPECT_EQ(app.dashboard.wait_event("dashboard-visibility"), Json(true));
  EXPECT_TRUE(IsWindowVisible(dashboard));
}

TEST(WindowsApp, PagesCommandsReachTheWindows) {
  dpi_aware();
  testing::TempDir dir;
  RunningApp app(dir.path() / "data");
  HWND pet = find(L"KittoraPet");
  HWND dashboard = find(L"KittoraDashboard");
  ASSERT_TRUE(pet && dashboard);
  const UINT dpi = GetDpiForWindow(pet);
  const RECT before = window_rect(pet);

  // Clamped to 360 x 600, around the horizontal centre, bottom edge kept.
  EXPECT_EQ(app.pet.call("resize_pet_window", {{"width", 200}, {"height", 900}})["ok"], nullptr);
  RECT after = window_rect(pet);
  EXPECT_EQ(after.right - after.left, MulDiv(360, dpi, 96));
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_EQ(after.left, before.left + ((before.right - before.left) - (after.right - after.left)) / 2);
  // Without height: refused by the argument decoding, nothing changes.
  EXPECT_TRUE(app.pet.call("resize_pet_window", {{"width", 400}}).contains("err"));
  EXPECT_EQ(window_rect(pet).right - window_rect(pet).left, after.right - after.left);
  EXPECT_TRUE(app.pet.call("no_such_command").contains("err"));
  // The page picks the Windows release file and wording by it.
  EXPECT_EQ(app.dashboard.call("get_platform")["ok"], "windows");

  // The control centre's own title bar: maximise, restore, minimise, close.
  EXPECT_EQ(app.dashboard.call("window_toggle_maximize")["ok"], nullptr);
  EXPECT_EQ(app.dashboard.wait_event("dashboard-maximized"), Json(true));
  EXPECT_TRUE(IsZoomed(dashboard));
  app.dashboard.call("window_toggle_maximize");
  EXPECT_EQ(app.dashboard.wait_event("dashboard-maximized"), Json(false));
  EXPECT_FALSE(IsZoomed(dashboard));
  app.dashboard.call("window_minimize");
  EXPECT_TRUE(eventually([&] { return IsIconic(dashboard) != FALSE; }));
  EXPECT_EQ(app.pet.call("open_dashboard")["ok"], nullptr);
  EXPECT_EQ(app.pet.wait_event("dashboard-visibility"), Json(true));
  EXPECT_FALSE(IsIconic(dashboard));
  // The system's close (Alt+F4, the taskbar) hides it too.
  PostMessageW(dashboard, WM_CLOSE, 0, 0);
  EXPECT_EQ(app.pet.wait_event("dashboard-visibility"), Json(false));
  EXPECT_TRUE(IsWindow(dashboard));
  // Relays reach the other page.
  app.dashboard.call("trigger_pet_interact", {{"action", "wave"}});
  EXPECT_EQ(app.pet.wait_event("pet-interact"), Json("wave"));
}

TEST(WindowsApp, SecondStartShowsTheRunningCopyAndLeaves) {
  testing::TempDir dir;
  RunningApp app(dir.path() / "data");
  HWND dashboard = find(L"KittoraDashboard");
  app.dashboard.call("window_close");
  ASSERT_EQ(app.dashboard.wait_event("dashboard-visibility"), Json(false));

  Process second = app.start_again();
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.wait(120000), std::optional<DWORD>(0));
  EXPECT_EQ(app.dashboard.wait_event("dashboard-visibility"), Json(true));
  EXPECT_TRUE(IsWindowVisible(dashboard));
  EXPECT_FALSE(app.process().wait(0));  // the first copy runs on
}

// A second start hands the running copy its right to the foreground before
// asking it to show itself (what Windows then does with the right, Wine does not
// model: its AllowSetForegroundWindow does nothing).
std::vector<DWORD> g_granted;
BOOL WINAPI record_grant(DWORD pid) {
  g_granted.push_back(pid);
  return TRUE;
}

TEST(WindowsApp, ASecondStartLetsTheRunningCopyTakeTheForeground) {
  testing::TempDir dir;
  RunningApp app(dir.path() / "data");
  app.dashboard.call("window_close");
  ASSERT_EQ(app.dashboard.wait_event("dashboard-visibility"), Json(false));

  g_granted.clear();
  const InstanceClaim claim = InstanceClaim::claim(dir.path() / "data", false, record_grant);
  EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::kHandedOver) << claim.error << " " << claim.detail;
  EXPECT_EQ(g_granted, std::vector<DWORD>{app.process().id()});
  EXPECT_EQ(app.dashboard.wait_event("dashboard-visibility"), Json(true));
}

// Suspends (or resumes) every thread of process `pid`, as a debugger that
// stopped it would.
void suspend_threads(DWORD pid, bool suspend) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != pid) continue;
    if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
      if (suspend) {
        SuspendThread(thread);
      } else {
        ResumeThread(thread);
      }
      CloseHandle(thread);
    }
  }
  CloseHandle(snapshot);
}

// A running copy that cannot answer (suspended): the second start waits for
// its answer, then tells the user which copy does not answer and fails,
// instead of leaving as if it had handed over.
TEST(WindowsApp, ASecondStartAgainstASuspendedCopySaysSoAndFails) {
  testing::TempDir dir;
  RunningApp app(dir.path() / "data");
  suspend_threads(app.process().id(), true);
  const auto notice = dir.path() / "notice.txt";
  Process second(beside_tests(KITTORA_TEST_APP_BIN), {},
                 {{L"KITTORA_TEST_DATA_DIR", (dir.path() / "data").wstring()},
                  {L"KITTORA_TEST_PIPE", L"kittora-app-test-suspended"},
                  {L"KITTORA_TEST_NOTICE_FILE", notice.wstring()}});
  ASSERT_TRUE(second.started());
  const std::optional<DWORD> code = second.wait(120000);
  suspend_threads(app.process().id(), false);
  EXPECT_EQ(code, std::optional<DWORD>(EXIT_FAILURE));
  std::ifstream in(notice, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("秒内没有响应"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("进程号 " + std::to_string(app.process().id())), std::string::npos) << text.str();
  EXPECT_FALSE(app.process().wait(0));  // the first copy runs on
}

TEST(WindowsApp, QuitRunningEndsTheRunningCopyInOrder) {
  testing::TempDir dir;
  const auto data = dir.path() / "data";
  RunningApp app(data);
  Process quit = app.start_again({L"--quit-running"});
  ASSERT_TRUE(quit.started());
  EXPECT_EQ(quit.wait(60000), std::optional<DWORD>(0));
  // --quit-running returns once the copy has ended.
  EXPECT_EQ(app.process().wait(0), std::optional<DWORD>(0));

  // With no copy running it has nothing to do and says so with 0 as well.
  Process again = app.start_again({L"--quit-running"});
  EXPECT_EQ(again.wait(60000), std::optional<DWORD>(0));
}

TEST(WindowsApp, InstallersBroadcastEndsTheRunningCopy) {
  testing::TempDir dir;
  RunningApp app(dir.path() / "data");
  PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(kQuitMessageName), 0, 0);
  EXPECT_EQ(app.process().wait(60000), std::optional<DWORD>(0));
}

TEST(WindowsApp, HooksCountSentKeysAndTheTraysQuitFlushesThem) {
  testing::TempDir dir;
  const auto data = dir.path() / "data";
  {
    RunningApp app(data);
    std::vector<INPUT> keys;
    for (WORD vk : {WORD{'K'}, WORD{'I'}, WORD{'T'}}) {
      keys.push_back(testing_win32::key(vk, false));
      keys.push_back(testing_win32::key(vk, true));
    }
    ASSERT_EQ(SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT)), keys.size());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(app.pet.wait_event("input-activity"));
    EXPECT_TRUE(eventually([&] {
      return app.dashboard.call("get_dashboard_snapshot")["ok"]["today"]["keyCount"] == 3;
    }));
    // Counted after the snapshot's flush: the quit's final flush writes it.
    INPUT last[] = {testing_win32::key('A', false), testing_win32::key('A', true)};
    ASSERT_EQ(SendInput(2, last, sizeof(INPUT)), 2u);
    ASSERT_TRUE(app.pet.wait_event("input-activity"));
    PostMessageW(tray_window(), WM_COMMAND, 5, 0);  // quit
    EXPECT_EQ(app.process().wait(60000), std::optional<DWORD>(0));
  }
  auto db = Database::open(data / "kittora.db", std::make_shared<SystemClock>(), testing::test_cipher());
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(testing::query_text(*db.value(), "SELECT key_count FROM daily_stats"), "4");
}

TEST(WindowsApp, EndOfSessionDoesTheOrderlyExit) {
  testing::TempDir dir;
  RunningApp app(dir.path() / "data");
  HWND pet = find(L"KittoraPet");
  ASSERT_NE(pet, nullptr);
  EXPECT_EQ(SendMessageW(pet, WM_QUERYENDSESSION, 0, 0), TRUE);
  SendMessageW(pet, WM_ENDSESSION, TRUE, 0);
  EXPECT_EQ(app.process().wait(60000), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace kittora

// The application entry on Windows: the Win32 windows with WebView2 pages,
// the tray, the low-level hooks and the clipboard monitor around the
// platform-free core. Options: --version; --replace-running (a self-update's
// restart waits for the running copy to leave); --quit-running (asks the
// running copy for its orderly exit, waits up to 10 s, exits 0). One copy runs
// per data folder; a second start shows the running copy's control centre and
// leaves. Without the WebView2 runtime (or with one too old for our pages) the
// user is told where to get it.
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/app.h"
#include "clipboard_watch/monitor.h"
#include "core/clock.h"
#include "platform/win32/clipboard_win32.h"
#include "platform/win32/data_dir_known_folder.h"
#include "platform/win32/input_win32_ll.h"
#include "platform/win32/page_engine_pipe.h"
#include "platform/win32/shell_win32.h"
#include "platform/win32/single_instance_win32.h"
#include "platform/win32/tray_notify_icon.h"
#include "platform/win32/update_platform_win32.h"
#include "platform/win32/wide_text.h"
#include "shell/app_shell.h"
#include "updater/curl_downloader.h"
#include "updater/installer.h"
#include "updater/publisher_key.h"

namespace kittora {
namespace {

constexpr int kIconResource = 1;
constexpr DWORD kQuitRunningWaitMs = 10 * 1000;

// Shown when Windows has no WebView2 runtime (Windows 10 without it, or Wine).
constexpr const wchar_t* kNoRuntimeTitle = L"Nimbi 无法启动";
constexpr const wchar_t* kNoRuntimeText =
    L"Nimbi 需要 Microsoft Edge WebView2 运行时才能显示窗口，但这台电脑上没有安装，或者装的版本太旧。\n\n"
    L"请从微软官网下载并安装“WebView2 运行时”（常青版引导程序）：\n"
    L"https://developer.microsoft.com/microsoft-edge/webview2/\n\n"
    L"安装完成后重新启动 Nimbi 即可。";

std::wstring environment(const wchar_t* name) {
  std::wstring value(32767, L'\0');
  const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  value.resize(n < value.size() ? n : 0);
  return value;
}

// Test hook: with KITTORA_TEST_NOTICE_FILE set, a notice for the user is
// written there (UTF-8) instead of shown in a message box, which would wait
// for a click nobody gives.
void tell_user(const wchar_t* title, const wchar_t* text, UINT icon = MB_ICONWARNING) {
  const std::wstring file = environment(L"KITTORA_TEST_NOTICE_FILE");
  if (file.empty()) {
    MessageBoxW(nullptr, text, title, MB_OK | icon | MB_SETFOREGROUND);
    return;
  }
  if (FILE* out = _wfopen(file.c_str(), L"wb")) {
    const std::string utf8 = win32::to_utf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), out);
    std::fclose(out);
  }
}

void print_error(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

// Start-up cannot go on once background threads run: leave at once rather
// than tear down state those threads still use.
[[noreturn]] void fail_start(const std::string& message) {
  print_error(message);
  std::fflush(nullptr);
  ExitProcess(EXIT_FAILURE);
}

HICON load_icon(HINSTANCE instance, int size_metric_x, int size_metric_y) {
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                       GetSystemMetrics(size_metric_x), GetSystemMetrics(size_metric_y),
                                       LR_DEFAULTCOLOR));
}

Result<Json> probe(const std::string& what, const Tray* tray) {
  if (what == "tray" && tray) {
    const Tray::State state = tray->state();
    Json items = Json::array();
    for (const auto& [command, text] : state.items) {
      items.push_back({{"command", command}, {"text", win32::to_utf8(text)}});
    }
    return Json{{"shown", state.shown}, {"adds", state.adds}, {"tooltip", win32::to_utf8(state.tooltip)},
                {"items", items}};
  }
  return Error{"unknown probe " + what};
}

std::shared_ptr<SelfUpdater> make_updater(EventSink& events) {
  return std::make_shared<SelfUpdater>(std::make_unique<CurlDownloader>(CurlDownloadOptions{}),
                                       std::make_unique<Win32UpdatePlatform>(), events, kPublisherKey);
}

int run(HINSTANCE instance, int argc, wchar_t** argv) {
  bool replacing = false;
  bool quit_running = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--version") {
      std::printf("Kittora %s\n", KITTORA_VERSION);
      return EXIT_SUCCESS;
    }
    if (arg == L"--replace-running") {
      replacing = true;
    } else if (arg == L"--quit-running") {
      quit_running = true;
    } else {
      print_error("kittora: unknown option " + win32::to_utf8(arg) +
                  " (options: --version, --replace-running, --quit-running)");
      return 2;
    }
  }
  // The manifest asks for it; this covers a copy started without it.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  std::filesystem::path data_dir = default_data_dir();
  std::filesystem::path web_data_dir = default_web_data_dir();
  // Test hook of the test build: a private data folder, the pages' with it.
  if (const std::wstring test_dir = environment(L"KITTORA_TEST_DATA_DIR");
      pipe_engine_compiled_in() && !test_dir.empty()) {
    data_dir = test_dir;
    web_data_dir = data_dir / "webview";
  }
  if (quit_running) {
    quit_running_copy(data_dir, kQuitRunningWaitMs);
    return EXIT_SUCCESS;
  }

  // The program left behind by the last update goes first.
  {
    Win32UpdatePlatform platform;
    cleanup_old_exe_on_startup(platform);
  }
  // The page engine: WebView2, or in the test build the pipe stand-in. Without
  // the runtime nothing else is worth starting (no copy can be running either).
  const std::wstring test_pipe = environment(L"KITTORA_TEST_PIPE");
  const bool use_pipe = pipe_engine_compiled_in() && !test_pipe.empty();
  // WebView2 wants a single-threaded apartment on this thread before its
  // first call (the runtime check below is one).
  if (const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(com)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(com));
    const std::string text = std::string("Nimbi 无法启动，因为 Windows 的 COM 组件没能初始化；请重新启动电脑后再试。\n\n"
                                         "CoInitializeEx: HRESULT ") + code;
    print_error(text);
    tell_user(win32::to_wide(kStartFailedTitle).c_str(), win32::to_wide(text).c_str(), MB_ICONERROR);
    return EXIT_FAILURE;
  }
  // No runtime, or one too old for our scheme: the same notice.
  if (!use_pipe && !webview2_runtime_usable()) {
    tell_user(kNoRuntimeTitle, kNoRuntimeText);
    return EXIT_SUCCESS;
  }

  InstanceClaim claim = InstanceClaim::claim(data_dir, replacing);
  if (claim.outcome == InstanceClaim::Outcome::kHandedOver) return EXIT_SUCCESS;
  if (claim.outcome == InstanceClaim::Outcome::kFailed) {
    print_error(claim.error + " (" + claim.detail + ")");
    // Started from the Start menu there is no console: the box is what the user sees.
    tell_user(L"Kittora", win32::to_wide(claim.error + "\n\n" + claim.detail).c_str());
    return EXIT_FAILURE;
  }

  const Tray* tray_for_probe = nullptr;
  // Set once the message loop's state exists; the engine reports a failed
  // start only from that loop.
  AppRuntime* running = nullptr;
  Win32ShellOptions options;
  options.instance = instance;
  options.icon = load_icon(instance, SM_CXICON, SM_CYICON);
  options.small_icon = load_icon(instance, SM_CXSMICON, SM_CYSMICON);
  if (web_data_dir.empty()) web_data_dir = data_dir / "webview";
  options.make_engine = [&](ShellHost& host, ShellCore& core) -> std::unique_ptr<PageEngine> {
    if (use_pipe) {
      return make_pipe_engine(host, core, test_pipe,
                              [&tray_for_probe](const std::string& what) { return probe(what, tray_for_probe); });
    }
    EdgeEngineOptions edge;
    edge.user_data_dir = web_data_dir;
    edge.dev_tools = pipe_engine_compiled_in();
    // Without pages there is nothing to use: the user is told why, and the
    // program leaves in order.
    edge.on_failed = [&running](const std::string& notice) {
      print_error(notice);
      tell_user(win32::to_wide(kStartFailedTitle).c_str(), win32::to_wide(notice).c_str(), MB_ICONERROR);
      if (running) running->request_exit();
    };
    return make_edge_engine(host, core, std::move(edge));
  };
  const HICON tray_icon = options.small_icon;
  auto created_shell = Win32Shell::create(std::move(options));
  if (!created_shell) fail_start(created_shell.error());
  std::unique_ptr<Win32Shell> shell = std::move(created_shell).value();
  ShellCore& core = shell->core();

  auto created = App::create(data_dir, core, std::make_shared<SystemClock>());
  if (!created) {
    print_error("failed to open sqlite db: " + created.error());
    // Started from the Start menu there is no console to read: the user is
    // told why nothing comes up. The message names the data file.
    tell_user(win32::to_wide(kStartFailedTitle).c_str(), win32::to_wide(created.error()).c_str(), MB_ICONERROR);
    return EXIT_FAILURE;
  }
  std::unique_ptr<App> app = std::move(created).value();
  app->apply_startup_window_settings();
  app->start_input_monitor();

  // The hook thread: WH_KEYBOARD_LL and WH_MOUSE_LL with their own message loop.
  if (Status hook = start_win32_input_monitor(); !hook) {
    fail_start("failed to start the input monitor: " + hook.error());
  }
  static Win32ClipboardWriter clipboard_writer;
  app->register_clipboard_commands(clipboard_writer);
  connect_app_to_shell(*app, core);
  // The clipboard monitor thread: lives as long as the process, never joined.
  std::thread([db = app->state().background_db, &core, control = app->state().clipboard_control] {
    Win32ClipboardSource source;
    run_clipboard_monitor(source, *control, *db, core);
  }).detach();

  // The tray's quit, --quit-running, the installer's broadcast, the end of
  // the session and the self-update all end here.
  AppRuntime runtime(
      *app, [instance = claim.primary.get()] { instance->stop_answering(); }, [] { PostQuitMessage(0); });
  running = &runtime;
  Win32Shell* host = shell.get();
  app->register_update_command(make_updater(core), [host](std::function<void()> task) { host->post_to_main(std::move(task)); },
                               [&runtime] { runtime.request_exit(); });
  claim.primary->on_activate([&core] { core.show_dashboard(); });
  claim.primary->on_quit([&runtime] { runtime.request_exit(); });
  // Windows may end the process as soon as WM_ENDSESSION returns: the final
  // flush happens inside it.
  shell->on_session_end([&runtime] { runtime.request_exit(); });

  auto created_tray = Tray::create(tray_actions(*app, core, runtime), tray_icon);
  if (!created_tray) fail_start(created_tray.error());
  std::unique_ptr<Tray> tray = std::move(created_tray).value();
  tray_for_probe = tray.get();

  core.start({&app->commands()});

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  // The views write out local storage as they close. The background threads
  // are detached and never stopped, so the process ends without running
  // static destructors under their feet.
  tray_for_probe = nullptr;
  tray.reset();
  shell->shut_down();
  std::fflush(nullptr);
  ExitProcess(EXIT_SUCCESS);
}

}  // namespace
}  // namespace kittora

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return kittora::run(instance, __argc, __wargv);
}

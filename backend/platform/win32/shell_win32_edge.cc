// The WebView2 page engine: one environment for both windows (one user-data
// folder, so local storage is shared), our scheme kittora://app registered as
// secure and answered from the executable through WebResourceRequested, and
// the page's bridge (window.webkit.messageHandlers.kittora.postMessage,
// window.__kittoraReceive) mapped onto WebView2's web messages by a script
// added at document creation, so the front end is the same as on Linux.
// Everything it decides (which request, which file, which navigation) is
// ShellCore's; this file only makes the WebView2 calls.
//
// The loader and the environment's options are edge_environment.cc's; the
// few COM objects made here are edge_com.h's.
#include <shlwapi.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "WebView2.h"
#include "platform/win32/clipboard_win32.h"
#include "platform/win32/edge_com.h"
#include "platform/win32/edge_environment.h"
#include "shell/app_uri.h"
#include "platform/win32/shell_win32.h"
#include "platform/win32/wide_text.h"

namespace kittora {
namespace {

using edge::Handler;
using edge::Ref;
using edge::take_string;

// Starting the environment or a view: attempts in all, and the wait before the
// second (doubled before each further one: 0.5 + 1 + 2 + 4 s). Only the
// failures that a later attempt can get past are tried again: E_FAIL, and
// ERROR_INVALID_STATE, which the runtime answers while a browser process of
// an earlier run still holds the user-data folder.
constexpr int kStartAttempts = 5;
constexpr std::chrono::milliseconds kFirstRetryDelay{500};
// A browser process that ended is replaced (a new environment and both views)
// this often within kRecoveryWindow; more often than that it is given up.
constexpr int kMaxRecoveries = 3;
constexpr std::chrono::minutes kRecoveryWindow{10};
// At exit, how long the browser process gets to end (and to let go of the
// user-data folder) before the program leaves anyway.
constexpr DWORD kBrowserExitWaitMs = 5000;
// A renderer reported unresponsive (again every few seconds while it stays
// so) gets this long to come back before its page is loaded again; reports
// further apart than kUnresponsiveGap start a new episode.
constexpr std::chrono::seconds kUnresponsiveReloadAfter{30};
constexpr std::chrono::seconds kUnresponsiveGap{15};

// What the user reads when the pages cannot be brought up.
constexpr const char* kStartFailedNotice =
    "Nimbi 的窗口没能显示出来，因为 Microsoft Edge WebView2 启动失败；请重新启动电脑后再打开 Nimbi，"
    "如果仍然不行，请从 https://developer.microsoft.com/microsoft-edge/webview2/ 重新安装“WebView2 运行时”。";

bool worth_retrying(HRESULT hr) { return hr == E_FAIL || hr == HRESULT_FROM_WIN32(ERROR_INVALID_STATE); }

std::string hresult_text(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// Maps the page's bridge onto WebView2 messaging. Batches arrive as a JSON
// array posted with PostWebMessageAsJson: data, never code. A throwing
// listener must not cost the page the rest of the batch.
constexpr const wchar_t* kBridgeScript = LR"JS((() => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const kittora = Object.freeze({ postMessage: (message) => webview.postMessage(message) });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze({ kittora }) }),
  });
  webview.addEventListener('message', (event) => {
    const receive = window.__kittoraReceive;
    if (typeof receive !== 'function' || !Array.isArray(event.data)) return;
    for (const message of event.data) {
      try { receive(message); } catch (error) { setTimeout(() => { throw error; }); }
    }
  });
})();)JS";

// ---- The engine ----------------------------------------------------------------

class EdgeEngine final : public PageEngine {
 public:
  EdgeEngine(ShellHost& host, ShellCore& core, EdgeEngineOptions options)
      : host_(host), core_(core), options_(std::move(options)) {}

  ~EdgeEngine() override {
    shut_down();
    *alive_ = false;
  }

  void attach(PageId page, HWND window) override {
    view(page).window = window;
    if (environment_) {
      create_controller(page);
    } else {
      create_environment();  // unless one is being made or waits for its next attempt
    }
  }

  void detach(PageId page) override {
    View& v = view(page);
    if (v.controller) v.controller->Close();
    v = View{};
  }

  void load(PageId page, const std::string& url) override {
    View& v = view(page);
    v.pending_url = url;
    if (v.webview) {
      navigate(v);
    } else if (!v.controller && !v.creating && v.window && environment_) {
      create_controller(page);  // unloaded before: a new controller, which navigates once set up
    }
  }

  void unload(PageId page) override {
    // Closing the controller ends its page and lets the renderer process go.
    View& v = view(page);
    if (v.controller) v.controller->Close();
    v.controller.reset();
    v.webview.reset();
    v.pending_url.clear();
  }

  void reload(PageId page) override {
    if (View& v = view(page); v.webview) v.webview->Reload();
  }

  std::string address(PageId page) override {
    View& v = view(page);
    LPWSTR source = nullptr;
    if (!v.webview || FAILED(v.webview->get_Source(&source))) return {};
    return take_string(source);
  }

  void deliver(PageId page, const std::string& batch_json) override {
    View& v = view(page);
    if (!v.webview) return;  // a page not yet there (or gone with its browser) asks for its state once it runs
    v.webview->PostWebMessageAsJson(win32::to_wide(batch_json).c_str());
  }

  void fit(PageId page, HWND window) override {
    View& v = view(page);
    if (!v.controller) return;
    RECT client{};
    GetClientRect(window, &client);
    v.controller->put_Bounds(client);
    v.controller->put_IsVisible(IsWindowVisible(window) && !IsIconic(window));
  }

  // The view does not take the focus by itself when its window gets it.
  void focus(PageId page) override {
    if (View& v = view(page); v.controller) v.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  // The runtime places the page's pop-ups (date and time pickers, selects)
  // from where it last heard the window was.
  void moved(PageId page) override {
    if (View& v = view(page); v.controller) v.controller->NotifyParentWindowPositionChanged();
  }

  void shut_down() override {
    if (shut_down_) return;
    shut_down_ = true;
    for (PageId page : kAllPages) detach(page);
    wait_for_browser_exit();
    environment_.reset();
  }

 private:
  struct View {
    HWND window = nullptr;
    Ref<ICoreWebView2Controller> controller;
    Ref<ICoreWebView2> webview;
    std::string pending_url;
    bool creating = false;  // a controller is being made
    int attempts = 0;       // controller creations since the last that succeeded
    std::optional<std::chrono::steady_clock::time_point> unresponsive_since, unresponsive_last;
  };

  View& view(PageId page) { return views_[page == PageId::kPet ? 0 : 1]; }

  // Runs `task` after `delay` unless the engine is gone or shutting down by then.
  void later(std::chrono::milliseconds delay, std::function<void()> task) {
    host_.post_to_main_after(delay, [this, alive = alive_, task = std::move(task)] {
      if (*alive && !shut_down_ && !failed_) task();
    });
  }

  // Tries `again` later when that can help, or gives up and tells the user.
  void retry_or_fail(const std::string& what, HRESULT hr, int attempt, std::function<void()> again) {
    if (worth_retrying(hr) && attempt < kStartAttempts) {
      const auto delay = kFirstRetryDelay * (1 << (attempt - 1));
      host_.log(ShellHost::LogLevel::kWarning, "WebView2: " + what + " failed (HRESULT " + hresult_text(hr) + "), attempt " +
                                        std::to_string(attempt) + " of " + std::to_string(kStartAttempts) +
                                        "; trying again in " + std::to_string(delay.count()) + " ms");
      later(delay, std::move(again));
      return;
    }
    fail(what, hr);
  }

  void fail(const std::string& what, HRESULT hr) {
    if (failed_ || shut_down_) return;
    failed_ = true;
    const std::string detail = "WebView2: " + what + " failed (HRESULT " + hresult_text(hr) + ")";
    host_.log(ShellHost::LogLevel::kWarning, detail + "; giving up");
    if (!options_.on_failed) return;
    // From the message loop, never from inside a call of the runtime.
    host_.post_to_main([notify = options_.on_failed, notice = std::string(kStartFailedNotice) + "\n\n" + detail] {
      notify(notice);
    });
  }

  void create_environment() {
    if (failed_ || shut_down_ || creating_ || environment_retry_ || environment_) return;
    creating_ = true;
    ++environment_attempts_;
    const int serial = ++environment_serial_;
    using Done = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                         ICoreWebView2Environment*>;
    auto done = Ref<Done>::adopt(new Done(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                            [this, serial, alive = alive_](HRESULT result, ICoreWebView2Environment* environment) {
                              if (!*alive || serial != environment_serial_ || shut_down_) return S_OK;
                              creating_ = false;
                              if (FAILED(result) || !environment) {
                                environment_failed(FAILED(result) ? result : E_POINTER);
                                return S_OK;
                              }
                              environment_attempts_ = 0;
                              environment_ = Ref<ICoreWebView2Environment>::retain(environment);
                              browser_alive_ = true;
                              watch_browser_exit(serial);
                              for (PageId page : kAllPages) create_controller(page);
                              return S_OK;
                            }));
    const std::wstring folder = options_.user_data_dir.wstring();
    if (const HRESULT hr = edge::start_environment(folder, done.get()); FAILED(hr)) {
      creating_ = false;
      environment_failed(hr);
    }
  }

  void environment_failed(HRESULT hr) {
    environment_retry_ = true;
    retry_or_fail("creating the environment", hr, environment_attempts_, [this] {
      environment_retry_ = false;
      create_environment();
    });
  }

  // The browser process's end (BrowserProcessExited, where the runtime has
  // it): at exit the program waits for it, so a program started right after
  // (the self-update's restart) does not meet the old browser process on the
  // user-data folder.
  void watch_browser_exit(int serial) {
    Ref<ICoreWebView2Environment5> environment5;
    if (FAILED(environment_->QueryInterface(IID_ICoreWebView2Environment5,
                                            reinterpret_cast<void**>(environment5.put())))) {
      return;
    }
    using Exited = Handler<ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
                           ICoreWebView2BrowserProcessExitedEventArgs*>;
    auto exited = Ref<Exited>::adopt(new Exited(IID_ICoreWebView2BrowserProcessExitedEventHandler,
                                  [this, serial, alive = alive_](ICoreWebView2Environment*,
                                                                 ICoreWebView2BrowserProcessExitedEventArgs*) {
                                    if (*alive && serial == environment_serial_) browser_alive_ = false;
                                    return S_OK;
                                  }));
    EventRegistrationToken token{};
    exit_watched_ = SUCCEEDED(environment5->add_BrowserProcessExited(exited.get(), &token));
  }

  void wait_for_browser_exit() {
    if (!environment_ || !exit_watched_) return;
    const ULONGLONG deadline = GetTickCount64() + kBrowserExitWaitMs;
    // The runtime tells us from this thread's messages.
    while (browser_alive_) {
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) {
        host_.log(ShellHost::LogLevel::kWarning, "WebView2: the browser process did not end within " +
                                          std::to_string(kBrowserExitWaitMs) + " ms of closing the views");
        return;
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
  }

  // The browser process ended without being asked (ProcessFailed, which every
  // view reports): every view is closed with it. Nothing more goes to them;
  // a new environment and both views are made, up to kMaxRecoveries times
  // within kRecoveryWindow.
  void browser_process_exited() {
    if (!environment_) return;  // the other view's report of the same end
    host_.log(ShellHost::LogLevel::kWarning, "WebView2: the browser process ended; making the environment and the views again");
    // Let go of the dead objects from the message loop, not inside the
    // runtime's own call.
    auto dead = std::make_shared<std::vector<Ref<IUnknown>>>();
    for (View& v : views_) {
      if (v.controller) dead->push_back(Ref<IUnknown>::adopt(std::exchange(v.controller, {}).detach()));
      if (v.webview) dead->push_back(Ref<IUnknown>::adopt(std::exchange(v.webview, {}).detach()));
      v.creating = false;
      v.attempts = 0;
      v.unresponsive_since.reset();
    }
    dead->push_back(Ref<IUnknown>::adopt(environment_.detach()));
    host_.post_to_main([dead] { dead->clear(); });
    ++environment_serial_;  // what the old environment still completes is dropped
    creating_ = false;
    environment_retry_ = false;
    exit_watched_ = false;
    browser_alive_ = false;

    const auto now = std::chrono::steady_clock::now();
    if (!recoveries_.empty() && now - recoveries_.front() > kRecoveryWindow) recoveries_.clear();
    recoveries_.push_back(now);
    if (static_cast<int>(recoveries_.size()) > kMaxRecoveries) {
      fail("replacing the browser process (it ended " + std::to_string(recoveries_.size()) + " times in " +
               std::to_string(kRecoveryWindow.count()) + " min)",
           E_FAIL);
      return;
    }
    environment_attempts_ = 0;
    later(kFirstRetryDelay, [this] {
      if (!environment_) create_environment();
    });
  }

  void create_controller(PageId page) {
    View& v = view(page);
    if (!environment_ || v.creating || v.controller || !v.window || failed_ || shut_down_) return;
    using Done = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                         ICoreWebView2Controller*>;
    const int serial = environment_serial_;
    auto done = Ref<Done>::adopt(new Done(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                            [this, page, serial, alive = alive_](HRESULT result, ICoreWebView2Controller* controller) {
                              if (!*alive || serial != environment_serial_ || shut_down_) {
                                if (controller) controller->Close();  // of an environment given up meanwhile
                                return S_OK;
                              }
                              View& v = view(page);
                              v.creating = false;
                              if (!v.window) return S_OK;
                              if (FAILED(result) || !controller) {
                                controller_failed(page, FAILED(result) ? result : E_POINTER);
                                return S_OK;
                              }
                              v.attempts = 0;
                              v.controller = Ref<ICoreWebView2Controller>::retain(controller);
                              set_up(page, v);
                              return S_OK;
                            }));
    v.creating = true;
    ++v.attempts;
    if (const HRESULT hr = start_controller(page, v.window, done.get()); FAILED(hr)) {
      v.creating = false;
      controller_failed(page, hr);
    }
  }

  void controller_failed(PageId page, HRESULT hr) {
    retry_or_fail(std::string("creating the ") + std::string(page_label(page)) + " view", hr, view(page).attempts,
                  [this, page] { create_controller(page); });
  }

  // The pet's clear background goes in with the controller's options: set
  // on a controller that exists already, the view has painted white first
  // (put_DefaultBackgroundColor's documented flash). A runtime without those
  // options gets it right after creation (set_up).
  HRESULT start_controller(PageId page, HWND window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
    Ref<ICoreWebView2Environment10> environment10;
    Ref<ICoreWebView2ControllerOptions> options;
    Ref<ICoreWebView2ControllerOptions3> options3;
    if (SUCCEEDED(environment_->QueryInterface(IID_ICoreWebView2Environment10,
                                               reinterpret_cast<void**>(environment10.put()))) &&
        SUCCEEDED(environment10->CreateCoreWebView2ControllerOptions(options.put())) &&
        SUCCEEDED(options->QueryInterface(IID_ICoreWebView2ControllerOptions3,
                                          reinterpret_cast<void**>(options3.put()))) &&
        SUCCEEDED(options3->put_DefaultBackgroundColor(background(page)))) {
      return environment10->CreateCoreWebView2ControllerWithOptions(window, options.get(), done);
    }
    return environment_->CreateCoreWebView2Controller(window, done);
  }

  // The pet is clear where its page draws nothing; the control centre's page paints all of it.
  static COREWEBVIEW2_COLOR background(PageId page) {
    return page == PageId::kPet ? COREWEBVIEW2_COLOR{0, 0, 0, 0} : COREWEBVIEW2_COLOR{255, 255, 255, 255};
  }

  void set_up(PageId page, View& v) {
    v.controller->get_CoreWebView2(v.webview.put());
    if (!v.webview) return;
    Ref<ICoreWebView2Settings> settings;
    if (SUCCEEDED(v.webview->get_Settings(settings.put()))) {
      settings->put_AreDefaultContextMenusEnabled(FALSE);
      settings->put_AreDevToolsEnabled(options_.dev_tools ? TRUE : FALSE);
      settings->put_IsStatusBarEnabled(FALSE);
      settings->put_IsZoomControlEnabled(FALSE);
      settings->put_IsBuiltInErrorPageEnabled(FALSE);
      // Not a browser: no F5/Ctrl+R reload, Ctrl+P print, Alt+Left back (F12
      // too, so only where dev tools are on), no pinch zoom or swipe back, and
      // nothing of what the user types is offered or kept as autofill or a
      // saved password.
      if (Ref<ICoreWebView2Settings3> s3; SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3,
                                                                              reinterpret_cast<void**>(s3.put())))) {
        s3->put_AreBrowserAcceleratorKeysEnabled(options_.dev_tools ? TRUE : FALSE);
      }
      if (Ref<ICoreWebView2Settings4> s4; SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings4,
                                                                              reinterpret_cast<void**>(s4.put())))) {
        s4->put_IsGeneralAutofillEnabled(FALSE);
        s4->put_IsPasswordAutosaveEnabled(FALSE);
      }
      if (Ref<ICoreWebView2Settings5> s5; SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings5,
                                                                              reinterpret_cast<void**>(s5.put())))) {
        s5->put_IsPinchZoomEnabled(FALSE);
      }
      if (Ref<ICoreWebView2Settings6> s6; SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings6,
                                                                              reinterpret_cast<void**>(s6.put())))) {
        s6->put_IsSwipeNavigationEnabled(FALSE);
      }
    }
    if (page == PageId::kPet) {
      // Also for a runtime that took no controller options (start_controller).
      Ref<ICoreWebView2Controller2> controller2;
      if (SUCCEEDED(v.controller->QueryInterface(IID_ICoreWebView2Controller2,
                                                 reinterpret_cast<void**>(controller2.put())))) {
        controller2->put_DefaultBackgroundColor(background(page));
      }
    }
    // navigator.clipboard.writeText of our pages runs in the browser process:
    // its clipboard changes are the program's own.
    if (UINT32 browser = 0; SUCCEEDED(v.webview->get_BrowserProcessId(&browser))) set_page_browser_process(browser);
    v.webview->AddScriptToExecuteOnDocumentCreated(kBridgeScript, nullptr);
    add_handlers(page, v);
    fit(page, v.window);
    if (!v.pending_url.empty()) navigate(v);
  }

  void navigate(View& v) { v.webview->Navigate(win32::to_wide(v.pending_url).c_str()); }

  // RenderProcessUnresponsive comes every few seconds while the page's
  // renderer is stuck (a long script, a busy machine): the page is given
  // kUnresponsiveReloadAfter to come back before it is loaded again.
  void renderer_unresponsive(PageId page) {
    View& v = view(page);
    const auto now = std::chrono::steady_clock::now();
    if (!v.unresponsive_since || !v.unresponsive_last || now - *v.unresponsive_last > kUnresponsiveGap) {
      v.unresponsive_since = now;
      host_.log(ShellHost::LogLevel::kWarning, std::string("WebView2: the ") + std::string(page_label(page)) +
                                        " page does not respond; waiting for it");
    }
    v.unresponsive_last = now;
    if (now - *v.unresponsive_since < kUnresponsiveReloadAfter || !v.webview) return;
    host_.log(ShellHost::LogLevel::kWarning, std::string("WebView2: the ") + std::string(page_label(page)) + " page did not respond for " +
                                      std::to_string(kUnresponsiveReloadAfter.count()) + " s; loading it again");
    v.unresponsive_since.reset();
    v.webview->Reload();
  }

  void add_handlers(PageId page, View& v) {
    EventRegistrationToken token{};
    ICoreWebView2* webview = v.webview.get();

    using Message = Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                            ICoreWebView2WebMessageReceivedEventArgs*>;
    auto message = Ref<Message>::adopt(new Message(IID_ICoreWebView2WebMessageReceivedEventHandler,
                                     [this, page](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                       view(page).unresponsive_since.reset();  // it speaks: it responds
                                       LPWSTR json = nullptr;
                                       if (SUCCEEDED(args->get_WebMessageAsJson(&json))) {
                                         core_.handle_request(page, take_string(json));
                                       }
                                       return S_OK;
                                     }));
    webview->add_WebMessageReceived(message.get(), &token);

    const std::wstring filter = win32::to_wide(std::string(app_uri::kOrigin) + "/*");
    webview->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    using Resource = Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                             ICoreWebView2WebResourceRequestedEventArgs*>;
    auto resource = Ref<Resource>::adopt(new Resource(IID_ICoreWebView2WebResourceRequestedEventHandler,
                                        [this, page](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                          serve(page, args);
                                          return S_OK;
                                        }));
    webview->add_WebResourceRequested(resource.get(), &token);

    using Starting = Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                             ICoreWebView2NavigationStartingEventArgs*>;
    auto starting = Ref<Starting>::adopt(new Starting(IID_ICoreWebView2NavigationStartingEventHandler,
                                        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                          LPWSTR uri = nullptr;
                                          BOOL user = FALSE;
                                          args->get_Uri(&uri);
                                          args->get_IsUserInitiated(&user);
                                          if (!core_.allow_navigation(take_string(uri), false, user)) {
                                            args->put_Cancel(TRUE);
                                          }
                                          return S_OK;
                                        }));
    webview->add_NavigationStarting(starting.get(), &token);

    using NewWindow = Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                              ICoreWebView2NewWindowRequestedEventArgs*>;
    auto new_window = Ref<NewWindow>::adopt(new NewWindow(IID_ICoreWebView2NewWindowRequestedEventHandler,
                                            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                              LPWSTR uri = nullptr;
                                              BOOL user = FALSE;
                                              args->get_Uri(&uri);
                                              args->get_IsUserInitiated(&user);
                                              // Never a new window; links go to the user's browser.
                                              args->put_Handled(TRUE);
                                              core_.allow_navigation(take_string(uri), true, user);
                                              return S_OK;
                                            }));
    webview->add_NewWindowRequested(new_window.get(), &token);

    using Loading = Handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                            ICoreWebView2ContentLoadingEventArgs*>;
    auto loading = Ref<Loading>::adopt(new Loading(IID_ICoreWebView2ContentLoadingEventHandler,
                                     [this, page](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                       view(page).unresponsive_since.reset();
                                       core_.on_page_loaded(page);
                                       return S_OK;
                                     }));
    webview->add_ContentLoading(loading.get(), &token);

    using Failed = Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                           ICoreWebView2ProcessFailedEventArgs*>;
    auto failed = Ref<Failed>::adopt(new Failed(IID_ICoreWebView2ProcessFailedEventHandler,
                                  [this, page](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                                    args->get_ProcessFailedKind(&kind);
                                    switch (kind) {
                                      case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
                                        browser_process_exited();
                                        break;
                                      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
                                        core_.on_page_ended(page, PageEnd::kCrashed);
                                        break;
                                      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
                                        renderer_unresponsive(page);
                                        break;
                                      default:
                                        break;  // frames, the GPU and utility processes come back on their own
                                    }
                                    return S_OK;
                                  }));
    webview->add_ProcessFailed(failed.get(), &token);
  }

  // Answers an address of our scheme through the core; made answers come
  // later, so the request is held by a deferral until then.
  void serve(PageId page, ICoreWebView2WebResourceRequestedEventArgs* args) {
    Ref<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(&uri))) return;
    Ref<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put()))) return;
    auto held_args = std::make_shared<Ref<ICoreWebView2WebResourceRequestedEventArgs>>(
        Ref<ICoreWebView2WebResourceRequestedEventArgs>::retain(args));
    auto held_deferral = std::make_shared<Ref<ICoreWebView2Deferral>>(std::move(deferral));
    core_.handle_resource(take_string(uri), address(page),
                          [this, held_args, held_deferral](Response response) {
                            if (environment_) respond(held_args->get(), response);
                            (*held_deferral)->Complete();
                          });
  }

  void respond(ICoreWebView2WebResourceRequestedEventArgs* args, const Response& response) {
    auto body = Ref<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data),
                                                      static_cast<UINT>(response.body.size)));
    std::wstring headers;
    for (const auto& [name, value] : response.headers) {
      headers += win32::to_wide(name) + L": " + win32::to_wide(value) + L"\r\n";
    }
    const wchar_t* reason = response.status == 200 ? L"OK" : response.status == 403 ? L"Forbidden" : L"Not Found";
    Ref<ICoreWebView2WebResourceResponse> made;
    if (SUCCEEDED(environment_->CreateWebResourceResponse(body.get(), response.status, reason, headers.c_str(),
                                                          made.put()))) {
      args->put_Response(made.get());
    }
  }

  ShellHost& host_;
  ShellCore& core_;
  EdgeEngineOptions options_;
  // Tasks posted for later see whether the engine still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool creating_ = false;
  bool environment_retry_ = false;  // a new attempt is waiting for its time
  bool failed_ = false;     // given up; the user was told
  bool shut_down_ = false;
  int environment_attempts_ = 0;
  int environment_serial_ = 0;  // which environment creation is the current one
  bool browser_alive_ = false;
  bool exit_watched_ = false;   // BrowserProcessExited will say when it ended
  std::vector<std::chrono::steady_clock::time_point> recoveries_;
  Ref<ICoreWebView2Environment> environment_;
  View views_[2];
};

}  // namespace

std::unique_ptr<PageEngine> make_edge_engine(ShellHost& host, ShellCore& core, EdgeEngineOptions options) {
  return std::make_unique<EdgeEngine>(host, core, std::move(options));
}

}  // namespace kittora

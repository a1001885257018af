// The WebView2 stand-in's own contract, loaded into this test as a host
// would load WebView2Loader.dll: the documented behaviour the page engine's
// tests rely on (asynchronous completion on the calling thread, the
// apartment rules, faults, filters and deferrals, Close).
#include <objbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <shlwapi.h>

#include <future>
#include <thread>
#include <string>

#include "WebView2.h"
#include "core/json.h"
#include "platform/win32/testing/app_process_win32.h"
#include "platform/win32/testing/webview2_stand_in_com.h"
#include "platform/win32/testing/webview2_stand_in_driver.h"
#include "platform/win32/testing/webview2_stand_in_protocol.h"
#include "platform/win32/wide_text.h"
#include "testing/test_support.h"

namespace kittora::webview2_stand_in {
namespace {

using namespace std::chrono_literals;
using testing_win32::beside_tests;
using testing_win32::StandInDriver;

using CreateFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using VersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
using EnvironmentDone = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                 ICoreWebView2Environment*>;
using ControllerDone = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                ICoreWebView2Controller*>;
using ResourceHandler = Callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebResourceRequestedEventArgs*>;
using StartingHandler = Callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                 ICoreWebView2NavigationStartingEventArgs*>;
using LoadingHandler = Callback<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                                ICoreWebView2ContentLoadingEventArgs*>;
using MessageHandler = Callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                ICoreWebView2WebMessageReceivedEventArgs*>;
using FailedHandler = Callback<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                               ICoreWebView2ProcessFailedEventArgs*>;

// Runs this thread's messages until `done` holds (at most the patience).
bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + testing_win32::kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

// The environment options a host passes: one custom scheme.
class SchemeRegistration final : public Object<ICoreWebView2CustomSchemeRegistration> {
 public:
  SchemeRegistration() : Object({&IID_ICoreWebView2CustomSchemeRegistration}) {}
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    *name = co_string(L"contract");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
    (*origins)[0] = co_string(L"contract://host");
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }
};

class Options final : public ICoreWebView2EnvironmentOptions, public ICoreWebView2EnvironmentOptions4 {
 public:
  explicit Options(std::wstring language) : language_(std::move(language)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override { return give(L"", v); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return give(language_, v); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override { return give(L"1.0", v); }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override {
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                         ICoreWebView2CustomSchemeRegistration*** out) override {
    *out = static_cast<ICoreWebView2CustomSchemeRegistration**>(CoTaskMemAlloc(sizeof(void*)));
    (*out)[0] = new SchemeRegistration();
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return S_OK;
  }

 private:
  static HRESULT give(const std::wstring& text, LPWSTR* out) {
    *out = co_string(text);
    return S_OK;
  }
  std::wstring language_;
  std::atomic<ULONG> refs_{1};
};

// The stand-in loaded into this process, with its pipe for the driver.
class StandIn {
 public:
  static StandIn& get() {
    static StandIn* loaded = new StandIn();
    return *loaded;
  }
  CreateFn create = nullptr;
  VersionFn version = nullptr;
  std::wstring pipe;

  // A driver request, answered while this thread pumps the stand-in's messages.
  Result<Json> drive(Json request) {
    auto answer = std::async(std::launch::async, [&] {
      static StandInDriver driver(pipe, testing_win32::kPatience);
      return driver.call(request);
    });
    pump_until([&] { return answer.wait_for(0ms) == std::future_status::ready; });
    return answer.get();
  }

  struct Made {
    HRESULT result = E_PENDING;
    Ref<ICoreWebView2Environment> environment;
  };
  // Creates an environment and pumps until its completion ran.
  Made environment(const std::wstring& folder, const std::wstring& language) {
    auto made = std::make_shared<Made>();
    Ref<Options> options = Ref<Options>::adopt(new Options(language));
    Ref<EnvironmentDone> done = Ref<EnvironmentDone>::adopt(
        new EnvironmentDone(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                            [made](HRESULT result, ICoreWebView2Environment* environment) {
                              made->result = result;
                              made->environment = Ref<ICoreWebView2Environment>::retain(environment);
                              return S_OK;
                            }));
    const HRESULT returned = create(nullptr, folder.c_str(), options.get(), done.get());
    if (FAILED(returned)) {
      made->result = returned;
      return *made;
    }
    pump_until([&] { return made->result != E_PENDING; });
    return *made;
  }

  Ref<ICoreWebView2Controller> controller(ICoreWebView2Environment* environment, HWND parent) {
    auto made = std::make_shared<Ref<ICoreWebView2Controller>>();
    auto finished = std::make_shared<bool>(false);
    Ref<ControllerDone> done = Ref<ControllerDone>::adopt(
        new ControllerDone(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                           [made, finished](HRESULT, ICoreWebView2Controller* controller) {
                             *made = Ref<ICoreWebView2Controller>::retain(controller);
                             *finished = true;
                             return S_OK;
                           }));
    if (FAILED(environment->CreateCoreWebView2Controller(parent, done.get()))) return {};
    pump_until([&] { return *finished; });
    return *made;
  }

 private:
  StandIn() {
    pipe = L"kittora-stand-in-contract-" + std::to_wstring(GetCurrentProcessId());
    SetEnvironmentVariableW(kPipeVariable, pipe.c_str());
    HMODULE module = LoadLibraryW(beside_tests(KITTORA_STAND_IN_DLL).c_str());
    if (!module) return;
    create = reinterpret_cast<CreateFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    version = reinterpret_cast<VersionFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
    // The first call makes this thread the objects' thread and opens the pipe.
    LPWSTR text = nullptr;
    if (version) version(nullptr, &text);
    CoTaskMemFree(text);
  }
};

// A top-level window to hold views; destroyed with the test.
class Window {
 public:
  Window() {
    static const bool registered = [] {
      WNDCLASSEXW c{};
      c.cbSize = sizeof c;
      c.lpfnWndProc = DefWindowProcW;
      c.hInstance = GetModuleHandleW(nullptr);
      c.lpszClassName = L"KittoraStandInContract";
      return RegisterClassExW(&c) != 0;
    }();
    (void)registered;
    window = CreateWindowExW(0, L"KittoraStandInContract", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  }
  ~Window() {
    if (IsWindow(window)) DestroyWindow(window);
  }
  HWND window = nullptr;
};

class WebView2StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(stand_in.create && stand_in.version) << "the stand-in DLL is built beside the tests";
  }
  StandIn& stand_in = StandIn::get();
  ::kittora::testing::TempDir dir;
};

TEST_F(WebView2StandIn, ReportsTheVersionAndRefusesAThreadWithoutAnApartment) {
  LPWSTR version = nullptr;
  ASSERT_EQ(stand_in.version(nullptr, &version), S_OK);
  EXPECT_EQ(take_co_string(version), std::wstring(KITTORA_WEBVIEW2_TARGET_VERSION));

  struct Case {
    const char* name;
    bool com;
    DWORD apartment;
    HRESULT expected;
  };
  for (const Case& c : {Case{"no COM", false, 0, CO_E_NOTINITIALIZED},
                        Case{"multithreaded", true, COINIT_MULTITHREADED, RPC_E_CHANGED_MODE}}) {
    SCOPED_TRACE(c.name);
    HRESULT got = S_OK;
    std::thread([&] {
      if (c.com) CoInitializeEx(nullptr, c.apartment);
      got = stand_in.create(nullptr, L"", nullptr, nullptr);
      if (c.com) CoUninitialize();
    }).join();
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(WebView2StandIn, TheEnvironmentCompletesLaterOnTheCallingThreadWithItsOptionsRead) {
  bool invoked = false;
  DWORD thread = 0;
  Ref<EnvironmentDone> done = Ref<EnvironmentDone>::adopt(
      new EnvironmentDone(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                          [&](HRESULT result, ICoreWebView2Environment* environment) {
                            invoked = SUCCEEDED(result) && environment;
                            thread = GetCurrentThreadId();
                            return S_OK;
                          }));
  Ref<Options> options = Ref<Options>::adopt(new Options(L"en"));
  const std::wstring folder = (dir.path() / "completes").wstring();
  ASSERT_EQ(stand_in.create(nullptr, folder.c_str(), options.get(), done.get()), S_OK);
  EXPECT_FALSE(invoked);  // never before the call returned
  ASSERT_TRUE(pump_until([&] { return invoked; }));
  EXPECT_EQ(thread, GetCurrentThreadId());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "completes"));

  Result<Json> state = stand_in.drive({{"op", "state"}});
  ASSERT_TRUE(state.ok()) << state.error();
  const Json& environment = state.value()["environments"].back();
  EXPECT_EQ(environment["user_data_folder"], win32::to_utf8(folder));
  EXPECT_EQ(environment["options"]["language"], "en");
  EXPECT_EQ(environment["options"]["custom_schemes"],
            Json::parse(R"([{"name":"contract","treat_as_secure":true,"has_authority_component":true,)"
                        R"("allowed_origins":["contract://host"]}])"));
}

TEST_F(WebView2StandIn, FaultsFailTheNextCreationThroughItsHandlerOrItsReturn) {
  struct Case {
    const char* hr;
    const char* via;
    HRESULT expected;
  };
  const Case cases[] = {{"0x80004005", "handler", E_FAIL},
                        {"0x8007139F", "handler", HRESULT_FROM_WIN32(ERROR_INVALID_STATE)},
                        {"0x80004005", "return", E_FAIL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hr) + " via " + c.via);
    ASSERT_TRUE(stand_in
                    .drive({{"op", "faults"},
                            {"faults", {{{"call", "CreateCoreWebView2EnvironmentWithOptions"}, {"hr", c.hr},
                                         {"via", c.via}}}}})
                    .ok());
    const auto failed = stand_in.environment((dir.path() / "faults").wstring(), L"en");
    EXPECT_EQ(failed.result, c.expected);
    EXPECT_FALSE(failed.environment);
    // One creation only: the next one succeeds.
    EXPECT_EQ(stand_in.environment((dir.path() / "faults").wstring(), L"en").result, S_OK);
  }
}

TEST_F(WebView2StandIn, ASharedFolderRefusesOtherOptionsWhileItsEnvironmentLives) {
  const std::wstring folder = (dir.path() / "shared").wstring();
  auto first = stand_in.environment(folder, L"en");
  ASSERT_EQ(first.result, S_OK);
  EXPECT_EQ(stand_in.environment(folder, L"en").result, S_OK);
  EXPECT_EQ(stand_in.environment(folder, L"de").result, HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  first.environment.reset();
  EXPECT_EQ(stand_in.environment(folder, L"de").result, S_OK);
}

// Deferrals taken by the test's handler, completed from a timer: after the
// handler returned, from the message loop, as the engine completes them.
std::vector<Ref<ICoreWebView2Deferral>> g_deferred;
void CALLBACK complete_deferred(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  for (auto& deferral : std::exchange(g_deferred, {})) deferral->Complete();
}

// An environment and one view in a window of the test's own.
struct View {
  explicit View(StandIn& stand_in, const std::filesystem::path& folder) {
    made = stand_in.environment(folder.wstring(), L"en");
    if (made.environment) controller = stand_in.controller(made.environment.get(), window.window);
    if (controller) controller->get_CoreWebView2(webview.put());
  }
  StandIn::Made made;
  Window window;
  Ref<ICoreWebView2Controller> controller;
  Ref<ICoreWebView2> webview;
};

TEST_F(WebView2StandIn, ResourceRequestsMatchTheFiltersAndWaitForTheDeferral) {
  View view(stand_in, dir.path() / "resources");
  ASSERT_TRUE(view.webview);
  ASSERT_EQ(view.webview->AddWebResourceRequestedFilter(L"contract://host/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT),
            S_OK);
  Ref<ICoreWebView2Environment> environment = view.made.environment;
  int raised = 0;
  EventRegistrationToken token{};
  Ref<ResourceHandler> handler = Ref<ResourceHandler>::adopt(new ResourceHandler(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        ++raised;
        Ref<ICoreWebView2Deferral> deferral;
        EXPECT_EQ(args->GetDeferral(deferral.put()), S_OK);
        g_deferred.push_back(deferral);
        Ref<IStream> body = Ref<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>("body"), 4));
        Ref<ICoreWebView2WebResourceResponse> response;
        EXPECT_EQ(environment->CreateWebResourceResponse(body.get(), 200, L"OK",
                                                         L"Content-Type: text/javascript\r\nX-One: 1", response.put()),
                  S_OK);
        EXPECT_EQ(args->put_Response(response.get()), S_OK);
        SetTimer(nullptr, 0, 20, complete_deferred);
        return S_OK;
      }));
  ASSERT_EQ(view.webview->add_WebResourceRequested(handler.get(), &token), S_OK);

  struct Case {
    const char* uri;
    const char* context;
    const char* method;
    const char* origin;  // the request's Origin header; empty: none
    bool intercepted;
  };
  const Case cases[] = {
      {"contract://host/a.js", "script", "GET", "", true},
      {"contract://host/a.js#part", "script", "GET", "", true},  // matched without its fragment
      {"contract://other/a.js", "script", "GET", "", false},
      {"contract://host/a.css", "stylesheet", "GET", "", false},  // another context
      {"unregistered://host/a.js", "script", "GET", "", false},
      {"contract://host/a.js", "script", "POST", "contract://host", true},  // an allowed origin
      {"contract://host/a.js", "script", "GET", "https://elsewhere.example", false},  // not allowed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.uri + " from " + c.origin);
    const int before = raised;
    Result<Json> answer = stand_in.drive({{"op", "request"},
                                          {"view", "KittoraStandInContract"},
                                          {"uri", c.uri},
                                          {"context", c.context},
                                          {"method", c.method},
                                          {"origin", c.origin}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value()["intercepted"], c.intercepted) << answer.value().dump();
    EXPECT_EQ(raised, before + (c.intercepted ? 1 : 0));
    if (!c.intercepted) continue;
    EXPECT_EQ(answer.value()["deferred"], true);
    EXPECT_EQ(answer.value()["status"], 200);
    EXPECT_EQ(answer.value()["body_hex"], "626f6479");
    EXPECT_EQ(answer.value()["headers"], Json::parse(R"({"content-type":"text/javascript","x-one":"1"})"));
  }
}

TEST_F(WebView2StandIn, NavigationRaisesItsEventsInOrderAndACancelStopsIt) {
  View view(stand_in, dir.path() / "navigation");
  ASSERT_TRUE(view.webview);
  std::vector<std::string> seen;
  EventRegistrationToken token{};
  Ref<StartingHandler> starting = Ref<StartingHandler>::adopt(new StartingHandler(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        const std::string address = win32::to_utf8(take_co_string(uri));
        seen.push_back("starting " + address);
        if (address.find("blocked") != std::string::npos) args->put_Cancel(TRUE);
        return S_OK;
      }));
  Ref<LoadingHandler> loading = Ref<LoadingHandler>::adopt(new LoadingHandler(
      IID_ICoreWebView2ContentLoadingEventHandler, [&](ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs*) {
        LPWSTR source = nullptr;
        sender->get_Source(&source);
        seen.push_back("loading " + win32::to_utf8(take_co_string(source)));
        return S_OK;
      }));
  ASSERT_EQ(view.webview->add_NavigationStarting(starting.get(), &token), S_OK);
  ASSERT_EQ(view.webview->add_ContentLoading(loading.get(), &token), S_OK);

  ASSERT_EQ(view.webview->Navigate(L"about:blank"), S_OK);
  EXPECT_TRUE(seen.empty());  // asynchronous, as the runtime's
  ASSERT_TRUE(pump_until([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"starting about:blank", "loading about:blank"}));

  Result<Json> cancelled = stand_in.drive(
      {{"op", "navigate"}, {"view", "KittoraStandInContract"}, {"uri", "https://blocked.example/"}, {"user", true}});
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  EXPECT_EQ(cancelled.value()["cancelled"], true);
  EXPECT_EQ(seen.back(), "starting https://blocked.example/");
  LPWSTR source = nullptr;
  ASSERT_EQ(view.webview->get_Source(&source), S_OK);
  EXPECT_EQ(take_co_string(source), L"about:blank");
}

TEST_F(WebView2StandIn, MessagesGoBothWaysOnlyAsJson) {
  View view(stand_in, dir.path() / "messages");
  ASSERT_TRUE(view.webview);
  std::vector<std::wstring> received;
  EventRegistrationToken token{};
  Ref<MessageHandler> handler = Ref<MessageHandler>::adopt(new MessageHandler(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR json = nullptr;
        args->get_WebMessageAsJson(&json);
        received.push_back(take_co_string(json));
        LPWSTR text = nullptr;
        EXPECT_EQ(args->TryGetWebMessageAsString(&text), E_INVALIDARG);  // an object is not a string
        return S_OK;
      }));
  ASSERT_EQ(view.webview->add_WebMessageReceived(handler.get(), &token), S_OK);
  const Json page_message = {{"op", "message"}, {"view", "KittoraStandInContract"}, {"json", R"({"id":1})"}};
  // No document yet: the page cannot have posted anything.
  EXPECT_EQ(stand_in.drive(page_message).value()["delivered"], false);
  ASSERT_EQ(view.webview->Navigate(L"about:blank"), S_OK);
  ASSERT_TRUE(pump_until([&] {
    LPWSTR source = nullptr;
    view.webview->get_Source(&source);
    return stand_in.drive({{"op", "state"}}).value()["views"].back()["document"].get<int>() > 0;
  }));
  EXPECT_EQ(stand_in.drive(page_message).value()["delivered"], true);
  EXPECT_EQ(received, std::vector<std::wstring>{LR"({"id":1})"});

  EXPECT_EQ(view.webview->PostWebMessageAsJson(L"[{\"id\":1,\"ok\":null}]"), S_OK);
  EXPECT_EQ(view.webview->PostWebMessageAsJson(L"not json"), E_INVALIDARG);
  Result<Json> posted = stand_in.drive({{"op", "posted"}, {"view", "KittoraStandInContract"}});
  ASSERT_TRUE(posted.ok());
  ASSERT_EQ(posted.value()["messages"].size(), 1u);
  EXPECT_EQ(posted.value()["messages"][0]["json"], R"([{"id":1,"ok":null}])");
  EXPECT_EQ(posted.value()["messages"][0]["delivered"], true);
}

TEST_F(WebView2StandIn, CloseReleasesTheHandlersAndLaterCallsFail) {
  View view(stand_in, dir.path() / "close");
  ASSERT_TRUE(view.webview);
  // The handler's own reference tells when the view let it go.
  Ref<FailedHandler> handler = Ref<FailedHandler>::adopt(
      new FailedHandler(IID_ICoreWebView2ProcessFailedEventHandler,
                        [](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) { return S_OK; }));
  EventRegistrationToken token{};
  ASSERT_EQ(view.webview->add_ProcessFailed(handler.get(), &token), S_OK);
  handler->AddRef();
  EXPECT_EQ(handler->Release(), 2u);  // the view's and ours
  ASSERT_EQ(view.controller->Close(), S_OK);
  handler->AddRef();
  EXPECT_EQ(handler->Release(), 1u);
  EXPECT_EQ(view.webview->Navigate(L"about:blank"), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  EXPECT_EQ(view.controller->put_IsVisible(FALSE), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  EXPECT_EQ(view.controller->Close(), S_OK);
  // Other threads are refused, as WebView2's objects are single-threaded.
  HRESULT from_other_thread = S_OK;
  std::thread([&] { from_other_thread = view.made.environment->CreateCoreWebView2Controller(view.window.window, nullptr); })
      .join();
  EXPECT_EQ(from_other_thread, RPC_E_WRONG_THREAD);
}

TEST_F(WebView2StandIn, ABrowserProcessFailureClosesEveryViewAfterTellingIt) {
  View first(stand_in, dir.path() / "browser");
  ASSERT_TRUE(first.webview);
  std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND> kinds;
  Ref<FailedHandler> handler = Ref<FailedHandler>::adopt(new FailedHandler(
      IID_ICoreWebView2ProcessFailedEventHandler, [&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        args->get_ProcessFailedKind(&kind);
        kinds.push_back(kind);
        return S_OK;
      }));
  EventRegistrationToken token{};
  ASSERT_EQ(first.webview->add_ProcessFailed(handler.get(), &token), S_OK);
  Result<Json> failed = stand_in.drive({{"op", "process_failed"}, {"kind", "browser_process_exited"}});
  ASSERT_TRUE(failed.ok()) << failed.error();
  EXPECT_EQ(kinds, std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND>{COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED});
  EXPECT_EQ(first.webview->Reload(), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  // The environment makes new views again.
  EXPECT_TRUE(stand_in.controller(first.made.environment.get(), first.window.window));
}

using ExitedHandler = Callback<ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
                               ICoreWebView2BrowserProcessExitedEventArgs*>;

TEST_F(WebView2StandIn, ControllerOptionsGiveTheBackgroundAndTheBrowserEndsAWhileAfterItsLastView) {
  auto made = stand_in.environment((dir.path() / "options").wstring(), L"en");
  ASSERT_EQ(made.result, S_OK);
  Ref<ICoreWebView2Environment10> environment;
  ASSERT_EQ(made.environment->QueryInterface(IID_ICoreWebView2Environment10, reinterpret_cast<void**>(environment.put())),
            S_OK);
  Ref<ICoreWebView2ControllerOptions> options;
  ASSERT_EQ(environment->CreateCoreWebView2ControllerOptions(options.put()), S_OK);
  Ref<ICoreWebView2ControllerOptions3> options3;
  ASSERT_EQ(options->QueryInterface(IID_ICoreWebView2ControllerOptions3, reinterpret_cast<void**>(options3.put())), S_OK);
  EXPECT_EQ(options3->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{128, 0, 0, 0}), E_INVALIDARG);  // no half-clear
  ASSERT_EQ(options3->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0}), S_OK);

  std::vector<COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND> exits;
  Ref<ExitedHandler> exited = Ref<ExitedHandler>::adopt(new ExitedHandler(
      IID_ICoreWebView2BrowserProcessExitedEventHandler,
      [&](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs* args) {
        COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind{};
        args->get_BrowserProcessExitKind(&kind);
        exits.push_back(kind);
        return S_OK;
      }));
  EventRegistrationToken token{};
  ASSERT_EQ(environment->add_BrowserProcessExited(exited.get(), &token), S_OK);

  Window window;
  Ref<ICoreWebView2Controller> controller;
  bool finished = false;
  Ref<ControllerDone> done = Ref<ControllerDone>::adopt(new ControllerDone(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, [&](HRESULT, ICoreWebView2Controller* made) {
        controller = Ref<ICoreWebView2Controller>::retain(made);
        finished = true;
        return S_OK;
      }));
  ASSERT_EQ(environment->CreateCoreWebView2ControllerWithOptions(window.window, options.get(), done.get()), S_OK);
  ASSERT_TRUE(pump_until([&] { return finished; }));
  ASSERT_TRUE(controller);
  Ref<ICoreWebView2Controller2> controller2;
  ASSERT_EQ(controller->QueryInterface(IID_ICoreWebView2Controller2, reinterpret_cast<void**>(controller2.put())), S_OK);
  COREWEBVIEW2_COLOR background{};
  ASSERT_EQ(controller2->get_DefaultBackgroundColor(&background), S_OK);
  EXPECT_EQ(background.A, 0);

  ASSERT_EQ(controller->Close(), S_OK);
  EXPECT_TRUE(exits.empty());  // the browser process takes a while to go
  ASSERT_TRUE(pump_until([&] { return !exits.empty(); }));
  EXPECT_EQ(exits, std::vector<COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND>{COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL});
}

TEST_F(WebView2StandIn, APageCopyComesFromAWindowOfTheBrowserProcess) {
  View view(stand_in, dir.path() / "clipboard");
  ASSERT_TRUE(view.webview);
  UINT32 browser = 0;
  ASSERT_EQ(view.webview->get_BrowserProcessId(&browser), S_OK);
  Result<Json> written = stand_in.drive({{"op", "clipboard_write"}, {"view", "KittoraStandInContract"}, {"text", "page copy"}});
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value()["written"], true);
  DWORD owner_process = 0;
  ASSERT_NE(GetClipboardOwner(), nullptr);
  GetWindowThreadProcessId(GetClipboardOwner(), &owner_process);
  EXPECT_EQ(owner_process, browser);
  EXPECT_NE(GetClipboardOwner(), view.window.window);  // the view's own window, not its parent
}

TEST_F(WebView2StandIn, AControllerFailsAsFaultedOrWhenItsWindowWentFirst) {
  auto made = stand_in.environment((dir.path() / "controllers").wstring(), L"en");
  ASSERT_EQ(made.result, S_OK);
  // The completion's result, pumping until it came; `between` runs after the call returned.
  const auto create = [&](HWND parent, const std::function<void()>& between) {
    auto result = std::make_shared<HRESULT>(E_PENDING);
    auto got = std::make_shared<bool>(false);
    Ref<ControllerDone> done = Ref<ControllerDone>::adopt(
        new ControllerDone(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                           [result, got](HRESULT hr, ICoreWebView2Controller* controller) {
                             *result = hr;
                             *got = controller != nullptr;
                             return S_OK;
                           }));
    const HRESULT returned = made.environment->CreateCoreWebView2Controller(parent, done.get());
    if (FAILED(returned)) return std::make_pair(returned, false);
    between();
    pump_until([&] { return *result != E_PENDING; });
    return std::make_pair(*result, *got);
  };
  Window window;
  ASSERT_TRUE(stand_in
                  .drive({{"op", "faults"},
                          {"faults", Json::parse(R"([{"call":"CreateCoreWebView2Controller","hr":"0x80004005"},)"
                                                 R"({"call":"CreateCoreWebView2Controller","hr":"0x8007139F","via":"return"}])")}})
                  .ok());
  EXPECT_EQ(create(window.window, [] {}), std::make_pair(E_FAIL, false));
  EXPECT_EQ(create(window.window, [] {}), std::make_pair(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), false));
  EXPECT_EQ(create(window.window, [] {}), std::make_pair(S_OK, true));
  Window gone;
  EXPECT_EQ(create(gone.window, [&] { DestroyWindow(gone.window); }), std::make_pair(E_ABORT, false));
}

}  // namespace
}  // namespace kittora::webview2_stand_in

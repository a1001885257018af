// The WebView2 page engine: one environment for both windows (one user-data
// folder, so local storage is shared), our scheme kittora://app registered as
// secure and answered from the executable through WebResourceRequested, and
// the page's bridge (window.webkit.messageHandlers.kittora.postMessage,
// window.__kittoraReceive) mapped onto WebView2's web messages by a script
// added at document creation, so the front end is the same as on Linux.
// Everything it decides (which request, which file, which navigation) is
// ShellCore's; this file only makes the WebView2 calls.
//
// mingw-w64 has no WRL, so the few callback objects are written out below
// against the SDK's own interface declarations.
#include <objbase.h>
#include <shlwapi.h>
#include <windows.h>

#include <atomic>
#include <cwchar>
#include <utility>
#include <vector>

#include "WebView2.h"
#include "shell/app_uri.h"
#include "platform/win32/shell_win32.h"
#include "platform/win32/wide_text.h"

#ifndef KITTORA_WEBVIEW2_TARGET_VERSION
#error "KITTORA_WEBVIEW2_TARGET_VERSION (the SDK's CORE_WEBVIEW_TARGET_PRODUCT_VERSION) is set by the build"
#endif

namespace kittora {
namespace {

constexpr const wchar_t* kLoaderDll = L"WebView2Loader.dll";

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

// ---- The loader, found beside the executable (never on the search path) ----

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using VersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

HMODULE loader() {
  static HMODULE module = [] {
    std::wstring path(MAX_PATH, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + kLoaderDll;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }();
  return module;
}

template <typename Fn>
Fn loader_function(const char* name) {
  HMODULE module = loader();
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// ---- Small COM objects ---------------------------------------------------------

// IUnknown for an object that implements `Interface` (whose IID is `iid`).
template <typename Interface>
class ComObject : public Interface {
 public:
  explicit ComObject(const IID& iid) : iid_(iid) {}
  virtual ~ComObject() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  const IID& iid_;
  std::atomic<ULONG> refs_{1};
};

// A completion or event handler whose Invoke runs `fn`.
template <typename Interface, typename... Args>
class Handler final : public ComObject<Interface> {
 public:
  Handler(const IID& iid, std::function<HRESULT(Args...)> fn) : ComObject<Interface>(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return fn_(args...);
    } catch (const std::exception&) {
      return E_FAIL;  // nothing may cross back into WebView2
    }
  }

 private:
  std::function<HRESULT(Args...)> fn_;
};

// Owns one reference; the handler objects start with one.
template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* adopted) : p_(adopted) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    reset();
    p_ = std::exchange(other.p_, nullptr);
    return *this;
  }
  ~Ref() { reset(); }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    reset();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A string the callee allocates with CoTaskMemAlloc, as UTF-8.
std::string take_string(LPWSTR text) {
  std::string out = text ? win32::to_utf8(text) : std::string();
  CoTaskMemFree(text);
  return out;
}

LPWSTR co_string(const std::wstring& text) {
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// kittora://app: secure (a page of it is a secure context), with an authority.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  SchemeRegistration() : ComObject(IID_ICoreWebView2CustomSchemeRegistration) {}
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    *name = co_string(win32::to_wide(app_uri::kScheme));
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *count = 0;
    *origins = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }
};

// The environment's options: only the scheme registration is ours; the rest
// are the SDK's defaults.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions, public ICoreWebView2EnvironmentOptions4 {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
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
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    *value = co_string(L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    *value = co_string(L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    *value = co_string(KITTORA_WEBVIEW2_TARGET_VERSION);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                         ICoreWebView2CustomSchemeRegistration*** out) override {
    auto** list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (!list) return E_OUTOFMEMORY;
    list[0] = new SchemeRegistration();  // the caller releases it
    *count = 1;
    *out = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// ---- The engine ----------------------------------------------------------------

class EdgeEngine final : public PageEngine {
 public:
  EdgeEngine(ShellCore& core, std::filesystem::path user_data_dir, bool dev_tools)
      : core_(core), user_data_dir_(std::move(user_data_dir)), dev_tools_(dev_tools) {}

  ~EdgeEngine() override { shut_down(); }

  void attach(PageId page, HWND window) override {
    view(page).window = window;
    if (!creating_ && !environment_) create_environment();
    if (environment_) create_controller(page);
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
    if (!v.webview) return;  // a page not yet there asks for its state once it runs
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

  void shut_down() override {
    for (PageId page : kAllPages) detach(page);
    environment_.reset();
  }

 private:
  struct View {
    HWND window = nullptr;
    Ref<ICoreWebView2Controller> controller;
    Ref<ICoreWebView2> webview;
    std::string pending_url;
    bool creating = false;  // a controller is being made
  };

  View& view(PageId page) { return views_[page == PageId::kPet ? 0 : 1]; }

  void create_environment() {
    auto create = loader_function<CreateEnvironmentFn>("CreateCoreWebView2EnvironmentWithOptions");
    if (!create) return;
    creating_ = true;
    Ref<EnvironmentOptions> options(new EnvironmentOptions());
    using Done = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                         ICoreWebView2Environment*>;
    Ref<Done> done(new Done(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                            [this](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
                              creating_ = false;
                              if (FAILED(result) || !environment) return S_OK;
                              environment->AddRef();
                              environment_ = Ref<ICoreWebView2Environment>(environment);
                              for (PageId page : kAllPages) {
                                if (view(page).window) create_controller(page);
                              }
                              return S_OK;
                            }));
    const std::wstring folder = user_data_dir_.wstring();
    if (FAILED(create(nullptr, folder.c_str(), static_cast<ICoreWebView2EnvironmentOptions*>(options.get()),
                      done.get()))) {
      creating_ = false;
    }
  }

  void create_controller(PageId page) {
    using Done = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                         ICoreWebView2Controller*>;
    Ref<Done> done(new Done(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                            [this, page](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                              View& v = view(page);
                              v.creating = false;
                              if (FAILED(result) || !controller || !v.window) return S_OK;
                              controller->AddRef();
                              v.controller = Ref<ICoreWebView2Controller>(controller);
                              set_up(page, v);
                              return S_OK;
                            }));
    view(page).creating = true;
    if (FAILED(environment_->CreateCoreWebView2Controller(view(page).window, done.get()))) view(page).creating = false;
  }

  void set_up(PageId page, View& v) {
    v.controller->get_CoreWebView2(v.webview.put());
    if (!v.webview) return;
    Ref<ICoreWebView2Settings> settings;
    if (SUCCEEDED(v.webview->get_Settings(settings.put()))) {
      settings->put_AreDefaultContextMenusEnabled(FALSE);
      settings->put_AreDevToolsEnabled(dev_tools_ ? TRUE : FALSE);
      settings->put_IsStatusBarEnabled(FALSE);
      settings->put_IsZoomControlEnabled(FALSE);
      settings->put_IsBuiltInErrorPageEnabled(FALSE);
    }
    if (page == PageId::kPet) {
      // A clear background: the desktop shows where the page draws nothing.
      Ref<ICoreWebView2Controller2> controller2;
      if (SUCCEEDED(v.controller->QueryInterface(IID_ICoreWebView2Controller2,
                                                 reinterpret_cast<void**>(controller2.put())))) {
        controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
      }
    }
    v.webview->AddScriptToExecuteOnDocumentCreated(kBridgeScript, nullptr);
    add_handlers(page, v);
    fit(page, v.window);
    if (!v.pending_url.empty()) navigate(v);
  }

  void navigate(View& v) { v.webview->Navigate(win32::to_wide(v.pending_url).c_str()); }

  void add_handlers(PageId page, View& v) {
    EventRegistrationToken token{};
    ICoreWebView2* webview = v.webview.get();

    using Message = Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                            ICoreWebView2WebMessageReceivedEventArgs*>;
    Ref<Message> message(new Message(IID_ICoreWebView2WebMessageReceivedEventHandler,
                                     [this, page](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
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
    Ref<Resource> resource(new Resource(IID_ICoreWebView2WebResourceRequestedEventHandler,
                                        [this, page](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                          serve(page, args);
                                          return S_OK;
                                        }));
    webview->add_WebResourceRequested(resource.get(), &token);

    using Starting = Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                             ICoreWebView2NavigationStartingEventArgs*>;
    Ref<Starting> starting(new Starting(IID_ICoreWebView2NavigationStartingEventHandler,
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
    Ref<NewWindow> new_window(new NewWindow(IID_ICoreWebView2NewWindowRequestedEventHandler,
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
    Ref<Loading> loading(new Loading(IID_ICoreWebView2ContentLoadingEventHandler,
                                     [this, page](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                       core_.on_page_loaded(page);
                                       return S_OK;
                                     }));
    webview->add_ContentLoading(loading.get(), &token);

    using Failed = Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                           ICoreWebView2ProcessFailedEventArgs*>;
    Ref<Failed> failed(new Failed(IID_ICoreWebView2ProcessFailedEventHandler,
                                  [this, page](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                                    args->get_ProcessFailedKind(&kind);
                                    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                                        kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
                                      core_.on_page_ended(page, PageEnd::kCrashed);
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
    args->AddRef();
    auto held_args = std::make_shared<Ref<ICoreWebView2WebResourceRequestedEventArgs>>(args);
    auto held_deferral = std::make_shared<Ref<ICoreWebView2Deferral>>(std::move(deferral));
    core_.handle_resource(take_string(uri), address(page),
                          [this, held_args, held_deferral](Response response) {
                            if (environment_) respond(held_args->get(), response);
                            (*held_deferral)->Complete();
                          });
  }

  void respond(ICoreWebView2WebResourceRequestedEventArgs* args, const Response& response) {
    Ref<IStream> body(SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data),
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

  ShellCore& core_;
  std::filesystem::path user_data_dir_;
  bool dev_tools_ = false;
  bool creating_ = false;
  Ref<ICoreWebView2Environment> environment_;
  View views_[2];
};

}  // namespace

std::optional<std::wstring> webview2_runtime_version() {
  auto version = loader_function<VersionFn>("GetAvailableCoreWebView2BrowserVersionString");
  if (!version) return std::nullopt;
  LPWSTR text = nullptr;
  const HRESULT result = version(nullptr, &text);
  std::optional<std::wstring> found;
  if (SUCCEEDED(result) && text && *text) found = std::wstring(text);
  CoTaskMemFree(text);
  return found;
}

std::unique_ptr<PageEngine> make_edge_engine(ShellCore& core, std::filesystem::path user_data_dir, bool dev_tools) {
  return std::make_unique<EdgeEngine>(core, std::move(user_data_dir), dev_tools);
}

}  // namespace kittora

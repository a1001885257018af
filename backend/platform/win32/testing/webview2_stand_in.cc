// The WebView2 stand-in DLL (webview2_stand_in_protocol.h): the loader's two
// exports and the runtime's objects our page engine uses, written from the
// SDK's interface declarations and the contracts its documentation states.
// Methods the engine does not use answer E_NOTIMPL and are logged, so a new
// call shows up in the calls log before anyone relies on it.
//
// Thread: every object belongs to the thread that first called an export
// (the program's main thread); it raises events and completes calls there, as
// the runtime does, through messages to a window of its own. The pipe thread
// only carries lines to and from that thread.
#include <objbase.h>
#include <windows.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "WebView2.h"
#include "core/json.h"
#include "platform/win32/testing/webview2_stand_in_com.h"
#include "platform/win32/testing/webview2_stand_in_protocol.h"
#include "platform/win32/wide_text.h"

#ifndef KITTORA_WEBVIEW2_TARGET_VERSION
#error "KITTORA_WEBVIEW2_TARGET_VERSION (the SDK's CORE_WEBVIEW_TARGET_PRODUCT_VERSION) is set by the build"
#endif

namespace kittora::webview2_stand_in {
namespace {

using win32::to_utf8;
using win32::to_wide;

constexpr UINT kRunTask = WM_APP + 1;
constexpr const wchar_t* kTaskClass = L"KittoraWebView2StandInTasks";
// The view's own child window, as the runtime adds one to the parent.
constexpr const wchar_t* kViewClass = L"KittoraWebView2StandInView";
constexpr DWORD kDefaultReplyWaitMs = 30000;

HMODULE g_module = nullptr;

std::string hr_text(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

HRESULT hr_of(const Json& value) {
  if (value.is_number_integer()) return static_cast<HRESULT>(value.get<int64_t>());
  if (value.is_string()) return static_cast<HRESULT>(std::stoul(value.get<std::string>(), nullptr, 0));
  throw std::invalid_argument("an HRESULT is a number or a \"0x...\" string");
}

std::wstring environment_variable(const wchar_t* name, bool* present = nullptr) {
  std::wstring value(32767, L'\0');
  SetLastError(ERROR_SUCCESS);
  const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  if (present) *present = n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  value.resize(n < value.size() ? n : 0);
  return value;
}

std::string window_class(HWND window) {
  wchar_t name[256] = {};
  if (!window || !GetClassNameW(window, name, 256)) return {};
  return to_utf8(name);
}

// `*` matches any run of characters, `?` exactly one, `\` makes the next one
// literal: the filter syntax of AddWebResourceRequestedFilter.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == L'*') {
    for (size_t skip = 0; skip <= text.size(); ++skip) {
      if (wildcard_match(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  if (text.empty()) return false;
  if (pattern[0] == L'?') return wildcard_match(pattern.substr(1), text.substr(1));
  if (pattern[0] == L'\\' && pattern.size() > 1) pattern.remove_prefix(1);
  return pattern[0] == text[0] && wildcard_match(pattern.substr(1), text.substr(1));
}

std::wstring without_fragment(const std::wstring& uri) { return uri.substr(0, uri.find(L'#')); }

std::wstring scheme_of(const std::wstring& uri) {
  const size_t colon = uri.find(L':');
  if (colon == std::wstring::npos) return {};
  std::wstring scheme = uri.substr(0, colon);
  CharLowerBuffW(scheme.data(), static_cast<DWORD>(scheme.size()));
  return scheme;
}

// scheme://host of an address with an authority; empty otherwise.
std::wstring origin_of(const std::wstring& uri) {
  const size_t start = uri.find(L"://");
  if (start == std::wstring::npos) return {};
  const size_t end = uri.find_first_of(L"/?#", start + 3);
  return uri.substr(0, end);
}

const char* context_name(COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  static const char* const kNames[] = {"all",      "document", "stylesheet",  "image",      "media",
                                       "font",     "script",   "xml_http_request", "fetch", "text_track",
                                       "event_source", "websocket", "manifest", "signed_exchange", "ping",
                                       "csp_violation_report", "other"};
  const auto i = static_cast<size_t>(context);
  return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "unknown";
}

COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_of(const std::string& name) {
  for (int i = 0; i <= COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER; ++i) {
    const auto context = static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(i);
    if (name == context_name(context)) return context;
  }
  throw std::invalid_argument("unknown resource context " + name);
}

std::string hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string read_stream(IStream* stream) {
  std::string out;
  if (!stream) return out;
  char chunk[65536];
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(chunk, sizeof chunk, &got);
    out.append(chunk, got);
    if (FAILED(hr) || got == 0 || hr == S_FALSE) break;
  }
  return out;
}

// ---- Event handler lists -----------------------------------------------------------

class EventListBase {
 public:
  explicit EventListBase(const char* name) : name_(name) {}
  virtual ~EventListBase() = default;
  const char* name() const { return name_; }
  virtual size_t size() const = 0;
  virtual void clear() = 0;

 private:
  const char* name_;
};

template <typename Handler>
class EventList final : public EventListBase {
 public:
  using EventListBase::EventListBase;
  HRESULT add(Handler* handler, EventRegistrationToken* token, int64_t& next_token) {
    if (!handler || !token) return E_INVALIDARG;
    token->value = ++next_token;
    handlers_.emplace_back(token->value, Ref<Handler>::retain(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
      if (it->first == token.value) {
        handlers_.erase(it);
        return S_OK;
      }
    }
    return S_OK;  // removing an unknown token is not an error
  }
  // Handlers added or removed by a handler take effect from the next event.
  template <typename... Args>
  void raise(Args... args) {
    const auto snapshot = handlers_;
    for (const auto& [token, handler] : snapshot) handler->Invoke(args...);
  }
  size_t size() const override { return handlers_.size(); }
  void clear() override { handlers_.clear(); }

 private:
  std::vector<std::pair<int64_t, Ref<Handler>>> handlers_;
};

// ---- Records -----------------------------------------------------------------------

struct Fault {
  std::string call;
  HRESULT hr = E_FAIL;
  bool on_return = false;  // the call itself fails, not its completion
  int times = 1;
};

struct CustomScheme {
  std::wstring name;
  bool secure = false;
  bool authority = false;
  std::vector<std::wstring> allowed_origins;
};

class WebView;
// Tells the view's environment that one of its views closed (defined with it).
void environment_view_closed(ICoreWebView2Environment* environment);

struct ViewState {
  int id = 0;
  HWND parent = nullptr;
  HWND child = nullptr;
  bool closed = false;
  std::vector<CustomScheme> schemes;  // the environment's
  Ref<ICoreWebView2Environment> environment;
  WebView* webview = nullptr;  // while the object lives

  BOOL visible = TRUE;
  RECT bounds{};
  double zoom = 1.0;
  COREWEBVIEW2_COLOR background{255, 255, 255, 255};
  Json settings = Json::object();
  std::vector<std::wstring> scripts;
  struct Filter {
    std::wstring uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  };
  std::vector<Filter> filters;

  std::wstring source = L"about:blank";
  int64_t document = 0;        // the committed document's number; 0 before the first
  uint64_t pending_navigation = 0;
  Json navigations = Json::array();
  Json posted = Json::array();
  Json before_first_navigation;  // what was set up when the first navigation started
  Json closing;                  // how it was closed
  Json created_with;             // the call and options the controller was made with

  EventList<ICoreWebView2NavigationStartingEventHandler> navigation_starting{"NavigationStarting"};
  EventList<ICoreWebView2ContentLoadingEventHandler> content_loading{"ContentLoading"};
  EventList<ICoreWebView2SourceChangedEventHandler> source_changed{"SourceChanged"};
  EventList<ICoreWebView2HistoryChangedEventHandler> history_changed{"HistoryChanged"};
  EventList<ICoreWebView2NavigationCompletedEventHandler> navigation_completed{"NavigationCompleted"};
  EventList<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting{"FrameNavigationStarting"};
  EventList<ICoreWebView2NavigationCompletedEventHandler> frame_navigation_completed{"FrameNavigationCompleted"};
  EventList<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialog_opening{"ScriptDialogOpening"};
  EventList<ICoreWebView2PermissionRequestedEventHandler> permission_requested{"PermissionRequested"};
  EventList<ICoreWebView2ProcessFailedEventHandler> process_failed{"ProcessFailed"};
  EventList<ICoreWebView2WebMessageReceivedEventHandler> web_message_received{"WebMessageReceived"};
  EventList<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested{"NewWindowRequested"};
  EventList<ICoreWebView2DocumentTitleChangedEventHandler> document_title_changed{"DocumentTitleChanged"};
  EventList<ICoreWebView2ContainsFullScreenElementChangedEventHandler> full_screen_changed{
      "ContainsFullScreenElementChanged"};
  EventList<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested{"WebResourceRequested"};
  EventList<ICoreWebView2WindowCloseRequestedEventHandler> window_close_requested{"WindowCloseRequested"};
  EventList<ICoreWebView2ZoomFactorChangedEventHandler> zoom_factor_changed{"ZoomFactorChanged"};
  EventList<ICoreWebView2MoveFocusRequestedEventHandler> move_focus_requested{"MoveFocusRequested"};
  EventList<ICoreWebView2FocusChangedEventHandler> got_focus{"GotFocus"};
  EventList<ICoreWebView2FocusChangedEventHandler> lost_focus{"LostFocus"};
  EventList<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_pressed{"AcceleratorKeyPressed"};

  std::vector<EventListBase*> events() {
    return {&navigation_starting,   &content_loading,        &source_changed,       &history_changed,
            &navigation_completed,  &frame_navigation_starting, &frame_navigation_completed,
            &script_dialog_opening, &permission_requested,   &process_failed,       &web_message_received,
            &new_window_requested,  &document_title_changed, &full_screen_changed,  &web_resource_requested,
            &window_close_requested, &zoom_factor_changed,   &move_focus_requested, &got_focus,
            &lost_focus,            &accelerator_key_pressed};
  }

  Json handlers() {
    Json out = Json::object();
    for (EventListBase* list : events()) {
      if (list->size()) out[list->name()] = list->size();
    }
    return out;
  }

  Json setup() {
    Json scripts_json = Json::array();
    for (const auto& s : scripts) scripts_json.push_back(to_utf8(s));
    Json filters_json = Json::array();
    for (const auto& f : filters) filters_json.push_back({{"uri", to_utf8(f.uri)}, {"context", context_name(f.context)}});
    return {{"settings", settings},
            {"background", {{"a", background.A}, {"r", background.R}, {"g", background.G}, {"b", background.B}}},
            {"scripts", scripts_json},
            {"filters", filters_json},
            {"handlers", handlers()},
            {"visible", visible != FALSE},
            {"bounds", {bounds.left, bounds.top, bounds.right, bounds.bottom}}};
  }
};

// Defaults as the SDK documents them, in the order of the interfaces.
Json default_settings() {
  return {{"IsScriptEnabled", true},
          {"IsWebMessageEnabled", true},
          {"AreDefaultScriptDialogsEnabled", true},
          {"IsStatusBarEnabled", true},
          {"AreDevToolsEnabled", true},
          {"AreDefaultContextMenusEnabled", true},
          {"AreHostObjectsAllowed", true},
          {"IsZoomControlEnabled", true},
          {"IsBuiltInErrorPageEnabled", true},
          {"UserAgent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Kittora-WebView2-stand-in"},
          {"AreBrowserAcceleratorKeysEnabled", true},
          {"IsPasswordAutosaveEnabled", false},
          {"IsGeneralAutofillEnabled", true},
          {"IsPinchZoomEnabled", true},
          {"IsSwipeNavigationEnabled", true},
          {"HiddenPdfToolbarItems", 0},
          {"IsReputationCheckingRequired", true},
          {"IsNonClientRegionSupportEnabled", false}};
}

// ---- The runtime: records, tasks, faults, the driver's requests -----------------------

using Reply = std::function<void(Json answer)>;  // {"ok":...} or {"err":"..."}

class Runtime {
 public:
  static Runtime& get() {
    static Runtime* runtime = new Runtime();  // never destroyed: threads may outlive static destructors
    return *runtime;
  }

  // On the first call of an export: that thread becomes the objects' thread.
  void start() {
    std::call_once(started_, [this] {
      ui_thread_ = GetCurrentThreadId();
      log_file_ = environment_variable(kLogVariable);
      WNDCLASSEXW tasks{};
      tasks.cbSize = sizeof tasks;
      tasks.lpfnWndProc = task_proc;
      tasks.hInstance = g_module;
      tasks.lpszClassName = kTaskClass;
      RegisterClassExW(&tasks);
      WNDCLASSEXW view{};
      view.cbSize = sizeof view;
      view.lpfnWndProc = view_proc;
      view.hInstance = g_module;
      view.lpszClassName = kViewClass;
      RegisterClassExW(&view);
      tasks_ = CreateWindowExW(0, kTaskClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_module, nullptr);
      if (const std::wstring faults = environment_variable(kFaultsVariable); !faults.empty()) {
        try {
          add_faults(Json::parse(to_utf8(faults)));
        } catch (const std::exception& e) {
          violation(std::string("the faults variable cannot be read: ") + e.what());
        }
      }
      if (const std::wstring pipe = environment_variable(kPipeVariable); !pipe.empty()) {
        std::thread([this, pipe] { serve_pipe(L"\\\\.\\pipe\\" + pipe); }).detach();
      }
    });
  }

  bool on_objects_thread() const { return GetCurrentThreadId() == ui_thread_; }

  // Thread: any. Runs `task` on the objects' thread from its message loop.
  void post(std::function<void()> task) {
    auto* held = new std::function<void()>(std::move(task));
    if (!tasks_ || !PostMessageW(tasks_, kRunTask, 0, reinterpret_cast<LPARAM>(held))) delete held;
  }

  Json& log(std::string call, const ViewState* view = nullptr, Json detail = Json::object()) {
    Json entry = {{"seq", ++seq_}, {"call", std::move(call)}};
    if (view) entry["view"] = view->id;
    for (auto& [key, value] : detail.items()) entry[key] = value;
    if (!log_file_.empty()) {
      // Outlives the process: what happened at its exit can be read afterwards.
      if (FILE* out = _wfopen(log_file_.c_str(), L"ab")) {
        const std::string line = entry.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
        std::fwrite(line.data(), 1, line.size(), out);
        std::fclose(out);
      }
    }
    calls_.push_back(std::move(entry));
    return calls_.back();
  }
  void violation(std::string what) { violations_.push_back({{"seq", ++seq_}, {"what", std::move(what)}}); }

  // A call of the objects made from another thread fails as the runtime's do.
  HRESULT enter(const char* call) {
    if (on_objects_thread()) return S_OK;
    violation(std::string(call) + " called from another thread");
    return RPC_E_WRONG_THREAD;
  }

  void add_faults(const Json& list) {
    for (const Json& f : list) {
      Fault fault;
      fault.call = f.at("call").get<std::string>();
      fault.hr = hr_of(f.value("hr", Json("0x80004005")));
      fault.on_return = f.value("via", std::string("handler")) == "return";
      fault.times = f.value("times", 1);
      faults_.push_back(fault);
    }
  }
  std::optional<Fault> take_fault(const std::string& call) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
      if (it->call != call) continue;
      Fault fault = *it;
      if (--it->times <= 0) faults_.erase(it);
      return fault;
    }
    return std::nullopt;
  }

  std::wstring version() const {
    bool present = false;
    const std::wstring v = environment_variable(kVersionVariable, &present);
    return present ? v : std::wstring(KITTORA_WEBVIEW2_TARGET_VERSION);
  }

  int next_environment_id() { return ++environment_ids_; }
  Json& environment_record(int id) {
    for (Json& e : environments_) {
      if (e["id"] == id) return e;
    }
    environments_.push_back({{"id", id}});
    return environments_.back();
  }
  // An environment that lives holds its options on the user-data folder.
  struct LiveEnvironment {
    std::wstring folder;
    std::string options;
    int id;
  };
  std::vector<LiveEnvironment> live_environments;

  std::shared_ptr<ViewState> add_view(HWND parent) {
    auto view = std::make_shared<ViewState>();
    view->id = ++view_ids_;
    view->parent = parent;
    view->settings = default_settings();
    views_.push_back(view);
    return view;
  }
  int64_t new_document() { return ++documents_; }
  uint64_t new_navigation() { return ++navigations_; }
  int64_t& next_token() { return tokens_; }
  std::shared_ptr<ViewState> view_of_child(HWND child) {
    for (auto& v : views_) {
      if (v->child == child) return v;
    }
    return nullptr;
  }

  bool has_open_view(ICoreWebView2Environment* environment) const {
    for (const auto& v : views_) {
      if (!v->closed && v->environment.get() == environment) return true;
    }
    return false;
  }

  // Ends the view as Close does: handlers released, child window gone.
  void close_view(ViewState& view, const std::string& why) {
    if (view.closed) return;
    view.closed = true;
    const bool parent_alive = IsWindow(view.parent) != FALSE;
    view.closing = {{"why", why}, {"seq", seq_ + 1}, {"parent_alive", parent_alive}};
    log("Closed", &view, {{"why", why}, {"parent_alive", parent_alive}});
    for (EventListBase* list : view.events()) list->clear();
    if (view.child) {
      HWND child = std::exchange(view.child, nullptr);
      if (IsWindow(child)) DestroyWindow(child);
    }
    environment_view_closed(view.environment.get());
  }

  void handle(const Json& request, const Reply& reply);

 private:
  Runtime() = default;
  static LRESULT CALLBACK task_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunTask) {
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
      try {
        (*task)();
      } catch (const std::exception& e) {
        get().violation(std::string("the stand-in failed: ") + e.what());
      }
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
  static LRESULT CALLBACK view_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_ERASEBKGND:
        return 1;  // draws nothing: the parent shows through
      case WM_PAINT:
        ValidateRect(window, nullptr);
        return 0;
      case WM_DESTROY:
        // The parent went before the view was closed: the runtime closes it then.
        if (auto view = get().view_of_child(window); view && !view->closed) {
          view->child = nullptr;
          get().close_view(*view, "parent window destroyed");
        }
        return 0;
      default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  void serve_pipe(const std::wstring& name);
  std::shared_ptr<ViewState> find_view(const Json& selector);
  Json state();

  std::once_flag started_;
  DWORD ui_thread_ = 0;
  HWND tasks_ = nullptr;
  std::wstring log_file_;
  int64_t seq_ = 0;
  Json calls_ = Json::array();
  Json violations_ = Json::array();
  Json environments_ = Json::array();
  std::vector<Fault> faults_;
  std::vector<std::shared_ptr<ViewState>> views_;
  int environment_ids_ = 0;
  int view_ids_ = 0;
  int64_t documents_ = 0;
  uint64_t navigations_ = 0;
  int64_t tokens_ = 0;
};

Runtime& runtime() { return Runtime::get(); }

// ---- Plain data objects --------------------------------------------------------------

class Deferral final : public Object<ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::function<void()> complete)
      : Object({&IID_ICoreWebView2Deferral}), complete_(std::move(complete)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (HRESULT hr = runtime().enter("ICoreWebView2Deferral::Complete"); FAILED(hr)) return hr;
    if (!complete_) {
      runtime().violation("a deferral was completed twice");
      return E_UNEXPECTED;
    }
    std::exchange(complete_, nullptr)();
    return S_OK;
  }

 private:
  std::function<void()> complete_;
};

class WebResourceRequest final : public Object<ICoreWebView2WebResourceRequest> {
 public:
  WebResourceRequest(std::wstring uri, std::wstring method)
      : Object({&IID_ICoreWebView2WebResourceRequest}), uri_(std::move(uri)), method_(std::move(method)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
    uri_ = uri ? uri : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return give(method_, method); }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
    method_ = method ? method : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (!content) return E_POINTER;
    *content = nullptr;  // GET requests carry no body
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    if (headers) *headers = nullptr;
    runtime().log("ICoreWebView2WebResourceRequest::get_Headers (E_NOTIMPL)");
    return E_NOTIMPL;
  }

 private:
  static HRESULT give(const std::wstring& value, LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = co_string(value);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  std::wstring uri_;
  std::wstring method_;
};

class WebResourceResponse final : public Object<ICoreWebView2WebResourceResponse> {
 public:
  WebResourceResponse(IStream* content, int status, std::wstring reason, std::wstring headers)
      : Object({&IID_ICoreWebView2WebResourceResponse}),
        content_(Ref<IStream>::retain(content)),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (!content) return E_POINTER;
    *content = Ref<IStream>(content_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = Ref<IStream>::retain(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
    if (headers) *headers = nullptr;
    runtime().log("ICoreWebView2WebResourceResponse::get_Headers (E_NOTIMPL)");
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    if (!status) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    if (!reason) return E_POINTER;
    *reason = co_string(reason_);
    return *reason ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    reason_ = reason ? reason : L"";
    return S_OK;
  }

  // What the page would receive: status, reason, headers by lower-case name, body.
  Json describe() {
    Json headers = Json::object();
    size_t start = 0;
    const std::string text = to_utf8(headers_);
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      start = end + 1;
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      headers[name] = headers.contains(name) ? headers[name].get<std::string>() + ", " + value : value;
    }
    if (content_) {
      const LARGE_INTEGER zero{};
      content_->Seek(zero, STREAM_SEEK_SET, nullptr);
    }
    const std::string body = read_stream(content_.get());
    return {{"status", status_}, {"reason", to_utf8(reason_)}, {"headers", headers}, {"size", body.size()},
            {"body_hex", hex(body)}};
  }

 private:
  Ref<IStream> content_;
  int status_;
  std::wstring reason_;
  std::wstring headers_;
};

// WebResourceRequested's arguments. `finish` runs once: when the handlers
// have returned and any deferral taken has completed.
class WebResourceRequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  WebResourceRequestedArgs(Ref<WebResourceRequest> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                           std::function<void(WebResourceResponse*, bool deferred)> finish)
      : Object({&IID_ICoreWebView2WebResourceRequestedEventArgs}),
        request_(std::move(request)),
        context_(context),
        finish_(std::move(finish)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    if (!request) return E_POINTER;
    *request = Ref<WebResourceRequest>(request_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    if (!response) return E_POINTER;
    *response = Ref<ICoreWebView2WebResourceResponse>(response_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    if (HRESULT hr = runtime().enter("put_Response"); FAILED(hr)) return hr;
    if (finished_) {
      runtime().violation("put_Response after the request was answered");
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    response_ = Ref<ICoreWebView2WebResourceResponse>::retain(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    if (!deferral) return E_POINTER;
    if (deferred_ || finished_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    deferred_ = true;
    Ref<WebResourceRequestedArgs> self = Ref<WebResourceRequestedArgs>::retain(this);
    *deferral = new Deferral([self] {
      self->completed_ = true;
      if (!self->in_handlers_) self->finish();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    if (!context) return E_POINTER;
    *context = context_;
    return S_OK;
  }

  void handlers_returned() {
    in_handlers_ = false;
    if (!deferred_ || completed_) finish();
  }

 private:
  void finish() {
    if (finished_) return;
    finished_ = true;
    // Only a response the stand-in made is one it can read back.
    auto* made = response_ ? dynamic_cast<WebResourceResponse*>(response_.get()) : nullptr;
    if (response_ && !made) runtime().violation("a response that CreateWebResourceResponse did not make");
    finish_(made, deferred_);
  }
  Ref<WebResourceRequest> request_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
  std::function<void(WebResourceResponse*, bool)> finish_;
  Ref<ICoreWebView2WebResourceResponse> response_;
  bool in_handlers_ = true;
  bool deferred_ = false;
  bool completed_ = false;
  bool finished_ = false;
};

class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, bool user, uint64_t id)
      : Object({&IID_ICoreWebView2NavigationStartingEventArgs}), uri_(std::move(uri)), user_(user), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (!uri) return E_POINTER;
    *uri = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    if (!user) return E_POINTER;
    *user = user_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
    if (!redirected) return E_POINTER;
    *redirected = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override {
    if (headers) *headers = nullptr;
    runtime().log("ICoreWebView2NavigationStartingEventArgs::get_RequestHeaders (E_NOTIMPL)");
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (!cancel) return E_POINTER;
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }
  bool cancelled() const { return cancel_ != FALSE; }

 private:
  std::wstring uri_;
  BOOL user_;
  uint64_t id_;
  BOOL cancel_ = FALSE;
};

class ContentLoadingArgs final : public Object<ICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs(bool error_page, uint64_t id)
      : Object({&IID_ICoreWebView2ContentLoadingEventArgs}), error_page_(error_page), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = error_page_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    if (!value) return E_POINTER;
    *value = id_;
    return S_OK;
  }

 private:
  BOOL error_page_;
  uint64_t id_;
};

class SourceChangedArgs final : public Object<ICoreWebView2SourceChangedEventArgs> {
 public:
  SourceChangedArgs() : Object({&IID_ICoreWebView2SourceChangedEventArgs}) {}
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = TRUE;
    return S_OK;
  }
};

class NavigationCompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, uint64_t id)
      : Object({&IID_ICoreWebView2NavigationCompletedEventArgs}), success_(success), status_(status), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = success_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    if (!value) return E_POINTER;
    *value = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    if (!value) return E_POINTER;
    *value = id_;
    return S_OK;
  }

 private:
  BOOL success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  uint64_t id_;
};

class WebMessageReceivedArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageReceivedArgs(std::wstring source, std::wstring json)
      : Object({&IID_ICoreWebView2WebMessageReceivedEventArgs}), source_(std::move(source)), json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
    if (!value) return E_POINTER;
    *value = co_string(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    if (!value) return E_POINTER;
    *value = co_string(json_);
    return S_OK;
  }
  // Only a message that is a JavaScript string is one; anything else fails.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    const Json parsed = Json::parse(to_utf8(json_), nullptr, false);
    if (!parsed.is_string()) return E_INVALIDARG;
    *value = co_string(to_wide(parsed.get<std::string>()));
    return S_OK;
  }

 private:
  std::wstring source_;
  std::wstring json_;
};

class NewWindowRequestedArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowRequestedArgs(std::wstring uri, bool user)
      : Object({&IID_ICoreWebView2NewWindowRequestedEventArgs}), uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (!uri) return E_POINTER;
    *uri = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    new_window_ = Ref<ICoreWebView2>::retain(window);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
    if (!window) return E_POINTER;
    *window = Ref<ICoreWebView2>(new_window_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (!handled) return E_POINTER;
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    if (!user) return E_POINTER;
    *user = user_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    if (deferral) *deferral = nullptr;
    runtime().log("ICoreWebView2NewWindowRequestedEventArgs::GetDeferral (E_NOTIMPL)");
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** features) override {
    if (features) *features = nullptr;
    runtime().log("ICoreWebView2NewWindowRequestedEventArgs::get_WindowFeatures (E_NOTIMPL)");
    return E_NOTIMPL;
  }
  bool handled() const { return handled_ != FALSE; }
  bool has_new_window() const { return static_cast<bool>(new_window_); }

 private:
  std::wstring uri_;
  BOOL user_;
  BOOL handled_ = FALSE;
  Ref<ICoreWebView2> new_window_;
};

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs2> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Object({&IID_ICoreWebView2ProcessFailedEventArgs, &IID_ICoreWebView2ProcessFailedEventArgs2}), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override {
    if (!reason) return E_POINTER;
    *reason = kind_ == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
                  ? COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE
                  : COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* code) override {
    if (!code) return E_POINTER;
    *code = kind_ == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE ? 0 : -1073741819;  // access violation
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override {
    if (!description) return E_POINTER;
    *description = co_string(L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection** frames) override {
    if (frames) *frames = nullptr;
    runtime().log("ICoreWebView2ProcessFailedEventArgs2::get_FrameInfosForFailedProcess (E_NOTIMPL)");
    return E_NOTIMPL;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// ---- Settings ------------------------------------------------------------------------

class Settings final : public Object<ICoreWebView2Settings9> {
 public:
  explicit Settings(std::shared_ptr<ViewState> view)
      : Object({&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6,
                &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8, &IID_ICoreWebView2Settings9}),
        view_(std::move(view)) {}

#define KITTORA_STAND_IN_BOOL_SETTING(Name)                                          \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {                      \
    if (!value) return E_POINTER;                                                   \
    if (HRESULT hr = check("get_" #Name); FAILED(hr)) return hr;                    \
    *value = view_->settings[#Name].get<bool>() ? TRUE : FALSE;                     \
    return S_OK;                                                                    \
  }                                                                                 \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                       \
    if (HRESULT hr = check("put_" #Name); FAILED(hr)) return hr;                    \
    view_->settings[#Name] = value != FALSE;                                        \
    runtime().log("put_" #Name, view_.get(), {{"value", value != FALSE}});          \
    return S_OK;                                                                    \
  }
  KITTORA_STAND_IN_BOOL_SETTING(IsScriptEnabled)
  KITTORA_STAND_IN_BOOL_SETTING(IsWebMessageEnabled)
  KITTORA_STAND_IN_BOOL_SETTING(AreDefaultScriptDialogsEnabled)
  KITTORA_STAND_IN_BOOL_SETTING(IsStatusBarEnabled)
  KITTORA_STAND_IN_BOOL_SETTING(AreDevToolsEnabled)
  KITTORA_STAND_IN_BOOL_SETTING(AreDefaultContextMenusEnabled)
  KITTORA_STAND_IN_BOOL_SETTING(AreHostObjectsAllowed)
  KITTORA_STAND_IN_BOOL_SETTING(IsZoomControlEnabled)
  KITTORA_STAND_IN_BOOL_SETTING(IsBuiltInErrorPageEnabled)
  KITTORA_STAND_IN_BOOL_SETTING(AreBrowserAcceleratorKeysEnabled)
  KITTORA_STAND_IN_BOOL_SETTING(IsPasswordAutosaveEnabled)
  KITTORA_STAND_IN_BOOL_SETTING(IsGeneralAutofillEnabled)
  KITTORA_STAND_IN_BOOL_SETTING(IsPinchZoomEnabled)
  KITTORA_STAND_IN_BOOL_SETTING(IsSwipeNavigationEnabled)
  KITTORA_STAND_IN_BOOL_SETTING(IsReputationCheckingRequired)
  KITTORA_STAND_IN_BOOL_SETTING(IsNonClientRegionSupportEnabled)
#undef KITTORA_STAND_IN_BOOL_SETTING

  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override {
    if (!value) return E_POINTER;
    if (HRESULT hr = check("get_UserAgent"); FAILED(hr)) return hr;
    *value = co_string(to_wide(view_->settings["UserAgent"].get<std::string>()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    if (HRESULT hr = check("put_UserAgent"); FAILED(hr)) return hr;
    view_->settings["UserAgent"] = to_utf8(value ? value : L"");
    runtime().log("put_UserAgent", view_.get(), {{"value", view_->settings["UserAgent"]}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS* value) override {
    if (!value) return E_POINTER;
    *value = static_cast<COREWEBVIEW2_PDF_TOOLBAR_ITEMS>(view_->settings["HiddenPdfToolbarItems"].get<int>());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS value) override {
    if (HRESULT hr = check("put_HiddenPdfToolbarItems"); FAILED(hr)) return hr;
    view_->settings["HiddenPdfToolbarItems"] = static_cast<int>(value);
    runtime().log("put_HiddenPdfToolbarItems", view_.get(), {{"value", static_cast<int>(value)}});
    return S_OK;
  }

 private:
  HRESULT check(const char* call) {
    if (HRESULT hr = runtime().enter(call); FAILED(hr)) return hr;
    return view_->closed ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
  }
  std::shared_ptr<ViewState> view_;
};

// ---- The web view --------------------------------------------------------------------

void run_navigation(const std::shared_ptr<ViewState>& view, const std::wstring& uri, const std::string& kind,
                    bool user, bool* cancelled);
void request_resource(const std::shared_ptr<ViewState>& view, const std::wstring& uri, const std::wstring& method,
                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, const std::wstring& origin,
                      std::function<void(Json)> done);

class WebView final : public Object<ICoreWebView2> {
 public:
  explicit WebView(std::shared_ptr<ViewState> view) : Object({&IID_ICoreWebView2}), view_(std::move(view)) {
    view_->webview = this;
  }
  ~WebView() override { view_->webview = nullptr; }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (!settings) return E_POINTER;
    if (HRESULT hr = enter("get_Settings", false); FAILED(hr)) return hr;
    *settings = new Settings(view_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (!uri) return E_POINTER;
    if (HRESULT hr = enter("get_Source", false); FAILED(hr)) return hr;
    *uri = co_string(view_->source);
    return S_OK;
  }
  // Returns at once; NavigationStarting and the rest follow from the loop.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (!uri) return E_INVALIDARG;
    if (HRESULT hr = enter("Navigate", true, {{"uri", to_utf8(uri)}}); FAILED(hr)) return hr;
    std::wstring target = uri;
    if (scheme_of(target).empty()) return E_INVALIDARG;
    runtime().post([view = view_, target] { run_navigation(view, target, "Navigate", false, nullptr); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return not_implemented("NavigateToString"); }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return add(view_->navigation_starting, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
    return view_->navigation_starting.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken* t) override {
    return add(view_->content_loading, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override {
    return view_->content_loading.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return add(view_->source_changed, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken t) override {
    return view_->source_changed.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* h,
                                               EventRegistrationToken* t) override {
    return add(view_->history_changed, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken t) override {
    return view_->history_changed.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return add(view_->navigation_completed, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
    return view_->navigation_completed.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                        EventRegistrationToken* t) override {
    return add(view_->frame_navigation_starting, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken t) override {
    return view_->frame_navigation_starting.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                         EventRegistrationToken* t) override {
    return add(view_->frame_navigation_completed, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken t) override {
    return view_->frame_navigation_completed.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return add(view_->script_dialog_opening, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken t) override {
    return view_->script_dialog_opening.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return add(view_->permission_requested, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken t) override {
    return view_->permission_requested.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return add(view_->process_failed, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
    return view_->process_failed.remove(t);
  }
  // Kept for every later document; the completion (if asked for) gets its id.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (!script) return E_INVALIDARG;
    if (HRESULT hr = enter("AddScriptToExecuteOnDocumentCreated", true); FAILED(hr)) return hr;
    view_->scripts.push_back(script);
    if (handler) {
      const std::wstring id = std::to_wstring(view_->scripts.size());
      runtime().post([held = Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::retain(handler),
                      id] { held->Invoke(S_OK, id.c_str()); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
    return not_implemented("RemoveScriptToExecuteOnDocumentCreated");
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*) override {
    return not_implemented("ExecuteScript");
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    return not_implemented("CapturePreview");
  }
  // The current address again, with every navigation event.
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (HRESULT hr = enter("Reload", true); FAILED(hr)) return hr;
    runtime().post([view = view_] { run_navigation(view, view->source, "Reload", false, nullptr); });
    return S_OK;
  }
  // Kept with the document it was posted to; the test reads them back.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (!json) return E_INVALIDARG;
    if (HRESULT hr = enter("PostWebMessageAsJson", false); FAILED(hr)) return hr;
    const std::string text = to_utf8(json);
    if (!Json::accept(text)) {
      runtime().violation("PostWebMessageAsJson with text that is not JSON");
      return E_INVALIDARG;
    }
    // Delivered to the document of the moment if messages are on; a
    // navigation under way discards it (the documented contract).
    const bool delivered = view_->settings["IsWebMessageEnabled"].get<bool>() && view_->document != 0 &&
                           view_->pending_navigation == 0;
    view_->posted.push_back({{"json", text}, {"document", view_->document}, {"delivered", delivered}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return not_implemented("PostWebMessageAsString"); }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return add(view_->web_message_received, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
    return view_->web_message_received.remove(t);
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR,
                                                       ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return not_implemented("CallDevToolsProtocolMethod");
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override {
    if (!value) return E_POINTER;
    *value = GetCurrentProcessId();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GoBack() override { return not_implemented("GoBack"); }
  HRESULT STDMETHODCALLTYPE GoForward() override { return not_implemented("GoForward"); }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR,
                                                             ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return not_implemented("GetDevToolsProtocolEventReceiver");
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return not_implemented("Stop"); }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return add(view_->new_window_requested, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
    return view_->new_window_requested.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return add(view_->document_title_changed, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken t) override {
    return view_->document_title_changed.remove(t);
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override {
    if (!title) return E_POINTER;
    *title = co_string(L"Kittora");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override {
    return not_implemented("AddHostObjectToScript");
  }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override {
    return not_implemented("RemoveHostObjectFromScript");
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return not_implemented("OpenDevToolsWindow"); }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler* h, EventRegistrationToken* t) override {
    return add(view_->full_screen_changed, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken t) override {
    return view_->full_screen_changed.remove(t);
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return add(view_->web_resource_requested, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
    return view_->web_resource_requested.remove(t);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (HRESULT hr = enter("AddWebResourceRequestedFilter", true,
                           {{"uri", to_utf8(uri ? uri : L"")}, {"context", context_name(context)}});
        FAILED(hr)) {
      return hr;
    }
    if (context < COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || context > COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER) {
      return E_INVALIDARG;
    }
    view_->filters.push_back({uri ? uri : L"", context});  // a null address matches nothing
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                                             const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (HRESULT hr = enter("RemoveWebResourceRequestedFilter", true); FAILED(hr)) return hr;
    const std::wstring text = uri ? uri : L"";
    for (auto it = view_->filters.begin(); it != view_->filters.end(); ++it) {
      if (it->uri == text && it->context == context) {
        view_->filters.erase(it);
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return add(view_->window_close_requested, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken t) override {
    return view_->window_close_requested.remove(t);
  }

 private:
  // After Close most methods fail; every call is checked for its thread.
  HRESULT enter(const char* call, bool logged, Json detail = Json::object()) {
    if (HRESULT hr = runtime().enter(call); FAILED(hr)) return hr;
    if (view_->closed) {
      runtime().log(std::string(call) + " after Close", view_.get());
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    if (logged) runtime().log(call, view_.get(), std::move(detail));
    return S_OK;
  }
  template <typename List, typename Handler>
  HRESULT add(List& list, Handler* handler, EventRegistrationToken* token) {
    if (HRESULT hr = enter("add handler", false); FAILED(hr)) return hr;
    return list.add(handler, token, runtime().next_token());
  }
  HRESULT not_implemented(const char* call) {
    runtime().log(std::string(call) + " (E_NOTIMPL)", view_.get());
    return E_NOTIMPL;
  }
  std::shared_ptr<ViewState> view_;
};

// ---- The controller --------------------------------------------------------------------

class Controller final : public Object<ICoreWebView2Controller2> {
 public:
  explicit Controller(std::shared_ptr<ViewState> view)
      : Object({&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2}),
        view_(view),
        webview_(Ref<WebView>::adopt(new WebView(view))) {}
  // The last reference gone: closed as Close would.
  ~Controller() override {
    if (!view_->closed) runtime().close_view(*view_, "controller released");
  }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    if (!visible) return E_POINTER;
    *visible = view_->visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    if (HRESULT hr = enter("put_IsVisible", {{"value", visible != FALSE}, {"parent", parent_state()}}); FAILED(hr)) {
      return hr;
    }
    view_->visible = visible ? TRUE : FALSE;
    if (view_->child) ShowWindow(view_->child, visible ? SW_SHOWNA : SW_HIDE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (!bounds) return E_POINTER;
    *bounds = view_->bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (HRESULT hr = enter("put_Bounds", {{"value", {bounds.left, bounds.top, bounds.right, bounds.bottom}}});
        FAILED(hr)) {
      return hr;
    }
    view_->bounds = bounds;
    if (view_->child) {
      MoveWindow(view_->child, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, FALSE);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
    if (!zoom) return E_POINTER;
    *zoom = view_->zoom;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
    if (HRESULT hr = enter("put_ZoomFactor", {{"value", zoom}}); FAILED(hr)) return hr;
    view_->zoom = zoom;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* h,
                                                  EventRegistrationToken* t) override {
    return add(view_->zoom_factor_changed, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken t) override {
    return view_->zoom_factor_changed.remove(t);
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override {
    if (HRESULT hr = put_Bounds(bounds); FAILED(hr)) return hr;
    return put_ZoomFactor(zoom);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    static const char* const kReasons[] = {"programmatic", "next", "previous"};
    if (reason < COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC || reason > COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS) {
      return E_INVALIDARG;
    }
    if (HRESULT hr = enter("MoveFocus", {{"reason", kReasons[reason]}, {"parent", parent_state()}}); FAILED(hr)) {
      return hr;
    }
    if (view_->child) SetFocus(view_->child);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return add(view_->move_focus_requested, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken t) override {
    return view_->move_focus_requested.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* h, EventRegistrationToken* t) override {
    return add(view_->got_focus, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken t) override { return view_->got_focus.remove(t); }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* h, EventRegistrationToken* t) override {
    return add(view_->lost_focus, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken t) override { return view_->lost_focus.remove(t); }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                      EventRegistrationToken* t) override {
    return add(view_->accelerator_key_pressed, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken t) override {
    return view_->accelerator_key_pressed.remove(t);
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    if (!parent) return E_POINTER;
    *parent = view_->parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
    if (HRESULT hr = enter("put_ParentWindow", {{"class", window_class(parent)}}); FAILED(hr)) return hr;
    if (!IsWindow(parent)) return E_INVALIDARG;
    view_->parent = parent;
    if (view_->child) SetParent(view_->child, parent);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    RECT r{};
    GetWindowRect(view_->parent, &r);
    return enter("NotifyParentWindowPositionChanged", {{"parent_rect", {r.left, r.top, r.right, r.bottom}}});
  }
  // Synchronous: handlers are released before it returns. A second Close is harmless.
  HRESULT STDMETHODCALLTYPE Close() override {
    if (HRESULT hr = runtime().enter("Close"); FAILED(hr)) return hr;
    runtime().log("Close", view_.get(), {{"parent_alive", IsWindow(view_->parent) != FALSE}});
    runtime().close_view(*view_, "Close");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    if (!webview) return E_POINTER;
    *webview = nullptr;
    if (HRESULT hr = enter("get_CoreWebView2", {}, false); FAILED(hr)) return hr;
    *webview = Ref<ICoreWebView2>::retain(webview_.get()).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override {
    if (!color) return E_POINTER;
    *color = view_->background;
    return S_OK;
  }
  // Only opaque and fully transparent colours are supported.
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    if (HRESULT hr = enter("put_DefaultBackgroundColor",
                           {{"value", {{"a", color.A}, {"r", color.R}, {"g", color.G}, {"b", color.B}}}});
        FAILED(hr)) {
      return hr;
    }
    if (color.A != 0 && color.A != 255) return E_INVALIDARG;
    view_->background = color;
    return S_OK;
  }

 private:
  Json parent_state() const {
    return {{"visible", IsWindowVisible(view_->parent) != FALSE}, {"minimized", IsIconic(view_->parent) != FALSE}};
  }
  HRESULT enter(const char* call, Json detail = Json::object(), bool logged = true) {
    if (HRESULT hr = runtime().enter(call); FAILED(hr)) return hr;
    if (view_->closed) {
      runtime().log(std::string(call) + " after Close", view_.get());
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    if (logged) runtime().log(call, view_.get(), std::move(detail));
    return S_OK;
  }
  template <typename List, typename Handler>
  HRESULT add(List& list, Handler* handler, EventRegistrationToken* token) {
    if (HRESULT hr = enter("add handler", {}, false); FAILED(hr)) return hr;
    return list.add(handler, token, runtime().next_token());
  }
  std::shared_ptr<ViewState> view_;
  Ref<WebView> webview_;
};

// ---- The environment -------------------------------------------------------------------

// What a view is made with (CreateCoreWebView2ControllerOptions).
class ControllerOptions final : public Object<ICoreWebView2ControllerOptions3> {
 public:
  ControllerOptions()
      : Object({&IID_ICoreWebView2ControllerOptions, &IID_ICoreWebView2ControllerOptions2,
                &IID_ICoreWebView2ControllerOptions3}) {}
  HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) override {
    if (!value) return E_POINTER;
    *value = co_string(profile_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR value) override {
    profile_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = in_private_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) override {
    in_private_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ScriptLocale(LPWSTR* value) override {
    if (!value) return E_POINTER;
    *value = co_string(locale_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ScriptLocale(LPCWSTR value) override {
    locale_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) override {
    if (!value) return E_POINTER;
    *value = background_;
    return S_OK;
  }
  // As on the controller: only opaque and fully transparent colours.
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
    if (value.A != 0 && value.A != 255) return E_INVALIDARG;
    background_ = value;
    return S_OK;
  }
  Json describe() const {
    return {{"profile", to_utf8(profile_)},
            {"in_private", in_private_ != FALSE},
            {"background", {{"a", background_.A}, {"r", background_.R}, {"g", background_.G}, {"b", background_.B}}}};
  }
  COREWEBVIEW2_COLOR background() const { return background_; }

 private:
  std::wstring profile_;
  BOOL in_private_ = FALSE;
  std::wstring locale_;
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
};

class BrowserProcessExitedArgs final : public Object<ICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  explicit BrowserProcessExitedArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind)
      : Object({&IID_ICoreWebView2BrowserProcessExitedEventArgs}), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
    if (!id) return E_POINTER;
    *id = GetCurrentProcessId();
    return S_OK;
  }

 private:
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind_;
};

// How long the browser process takes to end once its last view closed.
constexpr DWORD kBrowserExitMs = 500;

class Environment final : public Object<ICoreWebView2Environment10> {
 public:
  Environment(int id, std::wstring folder, std::vector<CustomScheme> schemes)
      : Object({&IID_ICoreWebView2Environment, &IID_ICoreWebView2Environment2, &IID_ICoreWebView2Environment3,
                &IID_ICoreWebView2Environment4, &IID_ICoreWebView2Environment5, &IID_ICoreWebView2Environment6,
                &IID_ICoreWebView2Environment7, &IID_ICoreWebView2Environment8, &IID_ICoreWebView2Environment9,
                &IID_ICoreWebView2Environment10}),
        id_(id),
        folder_(std::move(folder)),
        schemes_(std::move(schemes)) {}
  ~Environment() override { end_browser(); }

  // Asynchronous: the view and its child window exist when the handler runs.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    return make_controller("CreateCoreWebView2Controller", parent, nullptr, handler);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) override {
    if (HRESULT hr = runtime().enter("CreateCoreWebView2ControllerOptions"); FAILED(hr)) return hr;
    if (!options) return E_POINTER;
    *options = new ControllerOptions();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND parent, ICoreWebView2ControllerOptions* options,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    auto* made = dynamic_cast<ControllerOptions*>(options);
    if (options && !made) {
      runtime().violation("controller options that CreateCoreWebView2ControllerOptions did not make");
      return E_INVALIDARG;
    }
    return make_controller("CreateCoreWebView2ControllerWithOptions", parent, made, handler);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionControllerWithOptions(
      HWND, ICoreWebView2ControllerOptions*, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override {
    return not_implemented("CreateCoreWebView2CompositionControllerWithOptions");
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
                                                     ICoreWebView2WebResourceRequest**) override {
    return not_implemented("CreateWebResourceRequest");
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
      HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override {
    return not_implemented("CreateCoreWebView2CompositionController");
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo**) override {
    return not_implemented("CreateCoreWebView2PointerInfo");
  }
  HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown**) override {
    return not_implemented("GetAutomationProviderForWindow");
  }
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    if (HRESULT hr = runtime().enter("add_BrowserProcessExited"); FAILED(hr)) return hr;
    return exited_.add(h, t, runtime().next_token());
  }
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken t) override {
    return exited_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE CreatePrintSettings(ICoreWebView2PrintSettings**) override {
    return not_implemented("CreatePrintSettings");
  }
  HRESULT STDMETHODCALLTYPE get_UserDataFolder(LPWSTR* value) override {
    if (!value) return E_POINTER;
    *value = co_string(folder_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessInfosChanged(ICoreWebView2ProcessInfosChangedEventHandler*,
                                                    EventRegistrationToken*) override {
    return not_implemented("add_ProcessInfosChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessInfosChanged(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProcessInfos(ICoreWebView2ProcessInfoCollection**) override {
    return not_implemented("GetProcessInfos");
  }
  HRESULT STDMETHODCALLTYPE CreateContextMenuItem(LPCWSTR, IStream*, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND,
                                                  ICoreWebView2ContextMenuItem**) override {
    return not_implemented("CreateContextMenuItem");
  }

  int id() const { return id_; }
  bool browser_alive() const { return browser_alive_; }
  // The browser process is gone: the folder is free, and the handlers are
  // told (at once when it failed, after a while when it ended normally).
  void browser_exited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) {
    if (!browser_alive_) return;
    end_browser();
    auto self = Ref<Environment>::retain(this);
    const DWORD delay = kind == COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL ? kBrowserExitMs : 0;
    std::thread([self, kind, delay] {
      Sleep(delay);
      runtime().post([self, kind] {
        runtime().log("BrowserProcessExited", nullptr,
                      {{"environment", self->id_},
                       {"kind", kind == COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL ? "normal" : "failed"},
                       {"handlers", self->exited_.size()}});
        Ref<BrowserProcessExitedArgs> args = Ref<BrowserProcessExitedArgs>::adopt(new BrowserProcessExitedArgs(kind));
        self->exited_.raise(static_cast<ICoreWebView2Environment*>(self.get()), args.get());
      });
    }).detach();
  }
  // A view of this environment closed: with none left the browser ends.
  void view_closed() {
    if (browser_alive_ && !runtime().has_open_view(this)) browser_exited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL);
  }

 private:
  void end_browser() {
    browser_alive_ = false;
    auto& live = runtime().live_environments;
    std::erase_if(live, [this](const Runtime::LiveEnvironment& e) { return e.id == id_; });
  }
  HRESULT not_implemented(const char* call) {
    runtime().log(std::string(call) + " (E_NOTIMPL)");
    return E_NOTIMPL;
  }
  HRESULT make_controller(const char* call, HWND parent, ControllerOptions* options,
                          ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    if (HRESULT hr = runtime().enter(call); FAILED(hr)) return hr;
    if (!handler) return E_POINTER;
    Json& entry = runtime().log(call, nullptr, {{"environment", id_}, {"class", window_class(parent)}});
    if (options) entry["options"] = options->describe();
    // After its browser process ended, the environment starts a new one.
    browser_alive_ = true;
    // Both forms fail alike: one fault name for them.
    const std::optional<Fault> fault = runtime().take_fault("CreateCoreWebView2Controller");
    if (fault) entry["fault"] = hr_text(fault->hr);
    if (fault && fault->on_return) return fault->hr;
    auto held = Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(handler);
    auto self = Ref<ICoreWebView2Environment>::retain(this);
    const COREWEBVIEW2_COLOR background = options ? options->background() : COREWEBVIEW2_COLOR{255, 255, 255, 255};
    const Json made_with = {{"call", call}, {"options", options ? options->describe() : Json(nullptr)}};
    runtime().post([this, self, held, parent, fault, background, made_with] {
      if (fault) {
        held->Invoke(fault->hr, nullptr);
        return;
      }
      if (!IsWindow(parent)) {
        // Destroyed while being made, or never a window.
        held->Invoke(E_ABORT, nullptr);
        return;
      }
      std::shared_ptr<ViewState> view = runtime().add_view(parent);
      view->schemes = schemes_;
      view->environment = self;
      view->background = background;
      view->created_with = made_with;
      view->created_with["background"] = {{"a", background.A}, {"r", background.R}, {"g", background.G},
                                          {"b", background.B}};
      RECT client{};
      GetClientRect(parent, &client);
      view->child = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                                    nullptr, g_module, nullptr);
      runtime().log("controller made", view.get(), {{"class", window_class(parent)}});
      Ref<Controller> controller = Ref<Controller>::adopt(new Controller(view));
      held->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }

 public:
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    if (HRESULT hr = runtime().enter("CreateWebResourceResponse"); FAILED(hr)) return hr;
    if (!response) return E_POINTER;
    *response = new WebResourceResponse(content, status, reason ? reason : L"", headers ? headers : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    if (!version) return E_POINTER;
    *version = co_string(runtime().version());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* h,
                                                           EventRegistrationToken* t) override {
    return versions_.add(h, t, runtime().next_token());
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken t) override {
    return versions_.remove(t);
  }

 private:
  int id_;
  std::wstring folder_;
  std::vector<CustomScheme> schemes_;
  bool browser_alive_ = true;
  EventList<ICoreWebView2NewBrowserVersionAvailableEventHandler> versions_{"NewBrowserVersionAvailable"};
  EventList<ICoreWebView2BrowserProcessExitedEventHandler> exited_{"BrowserProcessExited"};
};

void environment_view_closed(ICoreWebView2Environment* environment) {
  if (auto* made = dynamic_cast<Environment*>(environment)) made->view_closed();
}

// ---- Navigation and resources ------------------------------------------------------------

const CustomScheme* registered_scheme(const ViewState& view, const std::wstring& scheme) {
  for (const CustomScheme& s : view.schemes) {
    std::wstring name = s.name;
    CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
    if (name == scheme) return &s;
  }
  return nullptr;
}

void complete_navigation(const std::shared_ptr<ViewState>& view, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                         uint64_t id) {
  if (view->pending_navigation == id) view->pending_navigation = 0;
  if (view->closed || !view->webview) return;
  Ref<NavigationCompletedArgs> args = Ref<NavigationCompletedArgs>::adopt(new NavigationCompletedArgs(success, status, id));
  view->navigation_completed.raise(view->webview, args.get());
}

// The new document is there: Source, history, ContentLoading, completion.
void commit(const std::shared_ptr<ViewState>& view, size_t index, const std::wstring& uri, int status) {
  Json& navigation = view->navigations[index];
  const uint64_t id = navigation["id"].get<uint64_t>();
  navigation["state"] = "committed";
  view->source = uri;
  view->document = runtime().new_document();
  view->pending_navigation = 0;  // messages posted from here reach the new document
  navigation["document"] = view->document;
  if (view->closed || !view->webview) return;
  ICoreWebView2* sender = view->webview;
  Ref<SourceChangedArgs> changed = Ref<SourceChangedArgs>::adopt(new SourceChangedArgs());
  view->source_changed.raise(sender, changed.get());
  view->history_changed.raise(sender, static_cast<IUnknown*>(nullptr));
  Ref<ContentLoadingArgs> loading = Ref<ContentLoadingArgs>::adopt(new ContentLoadingArgs(false, id));
  view->content_loading.raise(sender, loading.get());
  // An HTTP error status is a navigation that did not succeed.
  complete_navigation(view, status >= 200 && status < 300, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, id);
}

void fail_navigation(const std::shared_ptr<ViewState>& view, size_t index, const std::string& why,
                     COREWEBVIEW2_WEB_ERROR_STATUS status) {
  Json& navigation = view->navigations[index];
  navigation["state"] = "failed";
  navigation["error"] = why;
  complete_navigation(view, false, status, navigation["id"].get<uint64_t>());
}

void run_navigation(const std::shared_ptr<ViewState>& view, const std::wstring& uri, const std::string& kind,
                    bool user, bool* cancelled) {
  if (cancelled) *cancelled = false;
  if (view->closed || !view->webview) return;
  if (view->navigations.empty()) view->before_first_navigation = view->setup();
  const uint64_t id = runtime().new_navigation();
  const size_t index = view->navigations.size();
  view->navigations.push_back({{"id", id}, {"uri", to_utf8(uri)}, {"kind", kind}, {"user", user}, {"state", "starting"}});
  Ref<NavigationStartingArgs> args = Ref<NavigationStartingArgs>::adopt(new NavigationStartingArgs(uri, user, id));
  view->navigation_starting.raise(view->webview, args.get());
  if (args->cancelled()) {
    view->navigations[index]["state"] = "cancelled";
    if (cancelled) *cancelled = true;
    complete_navigation(view, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, id);
    return;
  }
  view->pending_navigation = id;
  const std::wstring scheme = scheme_of(uri);
  if (uri == L"about:blank") {
    commit(view, index, uri, 200);
  } else if (registered_scheme(*view, scheme)) {
    request_resource(view, uri, L"GET", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, L"",
                     [view, index, uri, id](Json result) {
                       Json& navigation = view->navigations[index];
                       navigation["response"] = result;
                       navigation["response"].erase("body_hex");
                       if (view->pending_navigation != id) {
                         navigation["state"] = "superseded";
                       } else if (result.value("answered", false)) {
                         commit(view, index, uri, result["status"].get<int>());
                       } else {
                         fail_navigation(view, index, "nothing answered the document's request",
                                         COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
                       }
                     });
  } else {
    // No network here: an address outside the program never loads.
    fail_navigation(view, index, "the stand-in loads nothing from outside",
                    COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  }
}

void request_resource(const std::shared_ptr<ViewState>& view, const std::wstring& uri_in, const std::wstring& method,
                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, const std::wstring& origin,
                      std::function<void(Json)> done) {
  const std::wstring uri = without_fragment(uri_in);
  Json out = {{"uri", to_utf8(uri)}, {"context", context_name(context)}, {"intercepted", false}, {"answered", false}};
  if (view->closed || !view->webview) {
    out["error"] = "the view is closed";
    done(out);
    return;
  }
  const std::wstring scheme = scheme_of(uri);
  const CustomScheme* custom = registered_scheme(*view, scheme);
  if (!custom && scheme != L"http" && scheme != L"https" && scheme != L"file") {
    out["error"] = "the scheme is not registered";
    done(out);
    return;
  }
  // A request with an Origin header (not a plain GET from the same origin)
  // reaches a custom scheme only from an allowed origin.
  if (custom && !origin.empty() && (method != L"GET" || origin != origin_of(uri))) {
    bool allowed = false;
    for (const auto& pattern : custom->allowed_origins) allowed = allowed || wildcard_match(pattern, origin);
    if (!allowed) {
      out["error"] = "the origin is not allowed for the scheme";
      done(out);
      return;
    }
  }
  bool filtered = false;
  for (const auto& filter : view->filters) {
    filtered = filtered || ((filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == context) &&
                            wildcard_match(filter.uri, uri));
  }
  if (!filtered || view->web_resource_requested.size() == 0) {
    out["error"] = filtered ? "no WebResourceRequested handler" : "no filter matches";
    done(out);
    return;
  }
  out["intercepted"] = true;
  Ref<WebResourceRequest> request = Ref<WebResourceRequest>::adopt(new WebResourceRequest(uri, method));
  Ref<WebResourceRequestedArgs> args = Ref<WebResourceRequestedArgs>::adopt(new WebResourceRequestedArgs(
      request, context, [out, done](WebResourceResponse* response, bool deferred) mutable {
        out["deferred"] = deferred;
        if (response) {
          out["answered"] = true;
          const Json described = response->describe();
          for (auto& [key, value] : described.items()) out[key] = value;
        }
        done(out);
      }));
  view->web_resource_requested.raise(view->webview, args.get());
  args->handlers_returned();
}

// ---- The driver's requests ---------------------------------------------------------------

std::shared_ptr<ViewState> Runtime::find_view(const Json& selector) {
  std::shared_ptr<ViewState> found;
  for (auto& v : views_) {
    if (selector.is_number_integer() ? v->id == selector.get<int>()
                                     : (!v->closed && window_class(v->parent) == selector.get<std::string>())) {
      found = v;
    }
  }
  if (!found) throw std::invalid_argument("no such view: " + selector.dump());
  return found;
}

Json Runtime::state() {
  Json views = Json::array();
  for (auto& v : views_) {
    views.push_back({{"id", v->id},
                     {"class", window_class(v->parent)},
                     {"closed", v->closed},
                     {"closing", v->closing},
                     {"source", to_utf8(v->source)},
                     {"document", v->document},
                     {"navigations", v->navigations},
                     {"before_first_navigation", v->before_first_navigation},
                     {"created_with", v->created_with},
                     {"now", v->setup()},
                     {"posted", v->posted.size()}});
  }
  return {{"version", to_utf8(version())}, {"environments", environments_}, {"views", views},
          {"calls", calls_},               {"violations", violations_}};
}

COREWEBVIEW2_PROCESS_FAILED_KIND failure_kind(const std::string& name) {
  if (name == "browser_process_exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  if (name == "render_process_exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  if (name == "render_process_unresponsive") return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
  if (name == "frame_render_process_exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED;
  if (name == "gpu_process_exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED;
  throw std::invalid_argument("unknown process failure " + name);
}

void Runtime::handle(const Json& request, const Reply& reply) {
  const std::string op = request.at("op").get<std::string>();
  if (op == "state") {
    reply({{"ok", state()}});
  } else if (op == "faults") {
    add_faults(request.at("faults"));
    reply({{"ok", nullptr}});
  } else if (op == "request") {
    auto view = find_view(request.at("view"));
    request_resource(view, to_wide(request.at("uri").get<std::string>()),
                     to_wide(request.value("method", std::string("GET"))),
                     context_of(request.value("context", std::string("other"))),
                     to_wide(request.value("origin", std::string())), [reply](Json result) { reply({{"ok", result}}); });
  } else if (op == "message") {
    auto view = find_view(request.at("view"));
    const std::string json = request.at("json").get<std::string>();
    if (!Json::accept(json)) throw std::invalid_argument("a web message is JSON text");
    // The page's postMessage reaches the host only while messages are on.
    const bool delivered = !view->closed && view->webview && view->document != 0 &&
                           view->settings["IsWebMessageEnabled"].get<bool>();
    if (delivered) {
      Ref<WebMessageReceivedArgs> args =
          Ref<WebMessageReceivedArgs>::adopt(new WebMessageReceivedArgs(view->source, to_wide(json)));
      view->web_message_received.raise(view->webview, args.get());
    }
    reply({{"ok", {{"delivered", delivered}}}});
  } else if (op == "posted") {
    auto view = find_view(request.at("view"));
    const size_t from = request.value("from", size_t{0});
    Json messages = Json::array();
    for (size_t i = from; i < view->posted.size(); ++i) messages.push_back(view->posted[i]);
    reply({{"ok", {{"view", view->id}, {"messages", messages}, {"next", view->posted.size()}}}});
  } else if (op == "navigate") {
    auto view = find_view(request.at("view"));
    bool cancelled = false;
    run_navigation(view, to_wide(request.at("uri").get<std::string>()), "page", request.value("user", false),
                   &cancelled);
    reply({{"ok", {{"cancelled", cancelled}}}});
  } else if (op == "new_window") {
    auto view = find_view(request.at("view"));
    if (view->closed || !view->webview) throw std::invalid_argument("the view is closed");
    Ref<NewWindowRequestedArgs> args = Ref<NewWindowRequestedArgs>::adopt(
        new NewWindowRequestedArgs(to_wide(request.at("uri").get<std::string>()), request.value("user", false)));
    view->new_window_requested.raise(view->webview, args.get());
    // Neither handled nor given a window: the runtime would open a popup of its own.
    reply({{"ok", {{"handled", args->handled()}, {"new_window", args->has_new_window()}}}});
  } else if (op == "clipboard_write") {
    // The page's navigator.clipboard.writeText: the browser process puts the
    // text on the clipboard from a window of its own (here the view's).
    auto view = find_view(request.at("view"));
    if (view->closed || !view->child) throw std::invalid_argument("the view is closed");
    std::wstring text = to_wide(request.at("text").get<std::string>());
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    bool written = false;
    if (OpenClipboard(view->child)) {
      EmptyClipboard();
      if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        std::memcpy(GlobalLock(block), text.c_str(), bytes);
        GlobalUnlock(block);
        written = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
        if (!written) GlobalFree(block);
      }
      CloseClipboard();
    }
    log("clipboard written", view.get(), {{"written", written}});
    reply({{"ok", {{"written", written}}}});
  } else if (op == "process_failed") {
    const COREWEBVIEW2_PROCESS_FAILED_KIND kind = failure_kind(request.at("kind").get<std::string>());
    std::vector<std::shared_ptr<ViewState>> failing;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      for (auto& v : views_) {
        if (!v->closed) failing.push_back(v);
      }
    } else {
      failing.push_back(find_view(request.at("view")));
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      for (auto& v : failing) {
        if (auto* environment = dynamic_cast<Environment*>(v->environment.get())) {
          environment->browser_exited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
        }
      }
    }
    Json raised = Json::array();
    for (auto& v : failing) {
      if (v->closed || !v->webview) continue;
      log("process failed", v.get(), {{"kind", request["kind"]}});
      if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
        v->document = new_document();  // the error page the runtime shows in its place
        v->navigations.push_back({{"kind", "error page"}, {"uri", to_utf8(v->source)}, {"document", v->document}});
      }
      Ref<ProcessFailedArgs> args = Ref<ProcessFailedArgs>::adopt(new ProcessFailedArgs(kind));
      v->process_failed.raise(v->webview, args.get());
      raised.push_back(v->id);
      // The documented consequence: the WebView moves to the closed state.
      if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) close_view(*v, "browser process exited");
    }
    reply({{"ok", {{"views", raised}}}});
  } else {
    throw std::invalid_argument("unknown op " + op);
  }
}

// Lines in, one answer per line out, all I/O on this thread (a synchronous
// pipe handle would serialise a read here with a write from another one).
void Runtime::serve_pipe(const std::wstring& name) {
  for (;;) {
    HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 1 << 20, 1 << 20, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return;
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
      CloseHandle(pipe);
      continue;
    }
    std::string buffer;
    char chunk[4096];
    DWORD got = 0;
    bool open = true;
    while (open && ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) {
      buffer.append(chunk, got);
      for (size_t end; open && (end = buffer.find('\n')) != std::string::npos; buffer.erase(0, end + 1)) {
        const std::string line = buffer.substr(0, end);
        Json request = Json::parse(line, nullptr, false);
        const Json id = request.is_object() ? request.value("id", Json()) : Json();
        struct Pending {
          std::mutex mu;
          std::condition_variable cv;
          std::optional<Json> answer;
        };
        auto pending = std::make_shared<Pending>();
        if (!request.is_object()) {
          pending->answer = Json{{"err", "a request is a JSON object"}};
        } else {
          post([this, request, pending] {
            const Reply reply = [pending](Json answer) {
              std::lock_guard<std::mutex> lock(pending->mu);
              if (pending->answer) return;
              pending->answer = std::move(answer);
              pending->cv.notify_all();
            };
            try {
              handle(request, reply);
            } catch (const std::exception& e) {
              reply({{"err", e.what()}});
            }
          });
        }
        const DWORD wait_ms = request.is_object() ? request.value("timeout_ms", kDefaultReplyWaitMs) : 0;
        Json answer;
        {
          std::unique_lock<std::mutex> lock(pending->mu);
          pending->cv.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return pending->answer.has_value(); });
          answer = pending->answer ? *pending->answer : Json{{"err", "no answer in time (a deferral never completed?)"}};
          pending->answer = Json();  // a late answer finds one and is dropped
        }
        answer["id"] = id;
        const std::string text = answer.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
        DWORD written = 0;
        open = WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE;
      }
    }
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
  }
}

// What the environment's options ask for, read as the runtime reads them.
Json read_options(ICoreWebView2EnvironmentOptions* options, std::vector<CustomScheme>& schemes) {
  if (!options) return nullptr;
  Json out = Json::object();
  LPWSTR text = nullptr;
  if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text))) out["additional_browser_arguments"] = to_utf8(take_co_string(text));
  if (SUCCEEDED(options->get_Language(&text))) out["language"] = to_utf8(take_co_string(text));
  if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&text))) {
    out["target_compatible_browser_version"] = to_utf8(take_co_string(text));
  }
  BOOL sso = FALSE;
  if (SUCCEEDED(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso))) out["single_sign_on"] = sso != FALSE;
  Ref<ICoreWebView2EnvironmentOptions4> options4;
  Json schemes_json = Json::array();
  if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4,
                                        reinterpret_cast<void**>(options4.put())))) {
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** list = nullptr;
    if (SUCCEEDED(options4->GetCustomSchemeRegistrations(&count, &list))) {
      for (UINT32 i = 0; i < count; ++i) {
        Ref<ICoreWebView2CustomSchemeRegistration> registration =
            Ref<ICoreWebView2CustomSchemeRegistration>::adopt(list[i]);
        CustomScheme scheme;
        LPWSTR name = nullptr;
        if (SUCCEEDED(registration->get_SchemeName(&name))) scheme.name = take_co_string(name);
        BOOL flag = FALSE;
        if (SUCCEEDED(registration->get_TreatAsSecure(&flag))) scheme.secure = flag != FALSE;
        if (SUCCEEDED(registration->get_HasAuthorityComponent(&flag))) scheme.authority = flag != FALSE;
        UINT32 origin_count = 0;
        LPWSTR* origins = nullptr;
        Json origins_json = Json::array();
        if (SUCCEEDED(registration->GetAllowedOrigins(&origin_count, &origins))) {
          for (UINT32 j = 0; j < origin_count; ++j) {
            scheme.allowed_origins.push_back(take_co_string(origins[j]));
            origins_json.push_back(to_utf8(scheme.allowed_origins.back()));
          }
          CoTaskMemFree(origins);
        }
        schemes_json.push_back({{"name", to_utf8(scheme.name)},
                                {"treat_as_secure", scheme.secure},
                                {"has_authority_component", scheme.authority},
                                {"allowed_origins", origins_json}});
        schemes.push_back(std::move(scheme));
      }
      CoTaskMemFree(list);
    }
  }
  out["custom_schemes"] = schemes_json;
  return out;
}

}  // namespace
}  // namespace kittora::webview2_stand_in

using namespace kittora::webview2_stand_in;
using kittora::Json;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

// Fails as the loader documents without an STA; otherwise completes from the
// calling thread's message loop, as the runtime does.
STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Asking for an STA tells what the thread has: S_FALSE an STA already,
  // RPC_E_CHANGED_MODE the multithreaded one, S_OK nothing (undone at once).
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (apartment == RPC_E_CHANGED_MODE) return RPC_E_CHANGED_MODE;
  if (SUCCEEDED(apartment)) CoUninitialize();
  if (apartment == S_OK) return CO_E_NOTINITIALIZED;
  Runtime& rt = runtime();
  rt.start();
  if (HRESULT hr = rt.enter("CreateCoreWebView2EnvironmentWithOptions"); FAILED(hr)) return hr;
  const int id = rt.next_environment_id();
  Json& record = rt.environment_record(id);
  record["browser_executable_folder"] = kittora::win32::to_utf8(browser_folder ? browser_folder : L"");
  record["user_data_folder"] = kittora::win32::to_utf8(user_data_folder ? user_data_folder : L"");
  std::vector<CustomScheme> schemes;
  record["options"] = read_options(options, schemes);
  rt.log("CreateCoreWebView2EnvironmentWithOptions", nullptr, {{"environment", id}});
  HRESULT sync = handler ? S_OK : E_POINTER;
  const std::optional<Fault> fault = sync == S_OK ? rt.take_fault("CreateCoreWebView2EnvironmentWithOptions")
                                                  : std::nullopt;
  if (fault && fault->on_return) sync = fault->hr;
  if (FAILED(sync)) {
    record["result"] = hr_text(sync);
    record["returned"] = true;
    return sync;
  }
  // Relative folders are relative to the program; the runtime makes the folder.
  std::filesystem::path folder = user_data_folder && *user_data_folder ? std::filesystem::path(user_data_folder)
                                                                     : std::filesystem::path(L"kittora.exe.WebView2");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string options_text = record["options"].dump();
  auto held = Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::retain(handler);
  rt.post([held, id, folder, options_text, schemes, fault] {
    Runtime& rt = runtime();
    Json& record = rt.environment_record(id);
    HRESULT result = fault ? fault->hr : S_OK;
    // One browser process per user-data folder: other options there are refused.
    for (const auto& live : rt.live_environments) {
      if (SUCCEEDED(result) && lstrcmpiW(live.folder.c_str(), folder.wstring().c_str()) == 0 &&
          live.options != options_text) {
        result = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      }
    }
    record["result"] = hr_text(result);
    if (FAILED(result)) {
      held->Invoke(result, nullptr);
      return;
    }
    rt.live_environments.push_back({folder.wstring(), options_text, id});
    Ref<Environment> environment = Ref<Environment>::adopt(new Environment(id, folder.wstring(), schemes));
    held->Invoke(S_OK, environment.get());
  });
  return S_OK;
}

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  Runtime& rt = runtime();
  rt.start();
  if (!version) return E_POINTER;
  *version = nullptr;
  const std::wstring v = rt.version();
  rt.log("GetAvailableCoreWebView2BrowserVersionString", nullptr, {{"version", kittora::win32::to_utf8(v)}});
  if (v.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *version = co_string(v);
  return *version ? S_OK : E_OUTOFMEMORY;
}

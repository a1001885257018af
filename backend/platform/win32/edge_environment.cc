#include "platform/win32/edge_environment.h"

#include <objbase.h>

#include <array>
#include <atomic>
#include <cwchar>
#include <optional>

#include "shell/app_uri.h"
#include "platform/win32/edge_com.h"
#include "platform/win32/shell_win32.h"
#include "platform/win32/wide_text.h"

#ifndef KITTORA_WEBVIEW2_TARGET_VERSION
#error "KITTORA_WEBVIEW2_TARGET_VERSION (the SDK's CORE_WEBVIEW_TARGET_PRODUCT_VERSION) is set by the build"
#endif

namespace kittora {
namespace edge {
namespace {

// The oldest runtime that takes a custom scheme registration in the
// environment's options (ICoreWebView2EnvironmentOptions4, SDK 1.0.1587.40,
// which documents runtime 110.0.1587.40 for it). An older one would load
// nothing of kittora://app.
constexpr std::array<unsigned, 4> kOldestRuntime{110, 0, 1587, 40};

// "110.0.1587.40" (a channel name may follow after a space); nullopt when it
// does not start with four numbers.
std::optional<std::array<unsigned, 4>> parse_version(const std::wstring& text) {
  std::array<unsigned, 4> parts{};
  const wchar_t* at = text.c_str();
  for (size_t i = 0; i < parts.size(); ++i) {
    wchar_t* end = nullptr;
    parts[i] = static_cast<unsigned>(std::wcstoul(at, &end, 10));
    if (end == at || (i < 3 && *end != L'.')) return std::nullopt;
    at = end + (i < 3 ? 1 : 0);
  }
  return parts;
}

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
  // Our own origin: requests of our pages that carry an Origin header (module
  // scripts, fetch) reach the scheme only from an allowed origin.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *count = 0;
    *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
    if (!*origins) return E_OUTOFMEMORY;
    (*origins)[0] = co_string(win32::to_wide(app_uri::kOrigin));
    if (!(*origins)[0]) {
      CoTaskMemFree(*origins);
      *origins = nullptr;
      return E_OUTOFMEMORY;
    }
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

}  // namespace

HRESULT start_environment(const std::wstring& user_data_folder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  auto create = loader_function<CreateEnvironmentFn>("CreateCoreWebView2EnvironmentWithOptions");
  if (!create) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  auto options = Ref<EnvironmentOptions>::adopt(new EnvironmentOptions());
  return create(nullptr, user_data_folder.c_str(), static_cast<ICoreWebView2EnvironmentOptions*>(options.get()), done);
}

}  // namespace edge

std::optional<std::wstring> webview2_runtime_version() {
  auto version = edge::loader_function<edge::VersionFn>("GetAvailableCoreWebView2BrowserVersionString");
  if (!version) return std::nullopt;
  LPWSTR text = nullptr;
  const HRESULT result = version(nullptr, &text);
  std::optional<std::wstring> found;
  if (SUCCEEDED(result) && text && *text) found = std::wstring(text);
  CoTaskMemFree(text);
  return found;
}

bool webview2_runtime_usable() {
  const std::optional<std::wstring> version = webview2_runtime_version();
  if (!version) return false;
  const auto parts = edge::parse_version(*version);
  return parts && *parts >= edge::kOldestRuntime;
}

}  // namespace kittora

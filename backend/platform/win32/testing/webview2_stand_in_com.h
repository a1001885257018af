#pragma once
// Small COM pieces for the WebView2 stand-in and its tests: reference
// counting for objects that implement one interface chain, the owning
// pointer (com_ref.h), completion/event handlers made from a function, and strings
// handed across with CoTaskMemAlloc as the SDK's conventions require.
#include <objbase.h>
#include <windows.h>

#include "platform/win32/com_ref.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kittora::webview2_stand_in {

using win32::Ref;

// IUnknown for an object whose interfaces form one inheritance chain ending
// in `Main` (ICoreWebView2Settings9 : ... : ICoreWebView2Settings): every IID
// of the chain answers with the same pointer.
template <typename Main>
class Object : public Main {
 public:
  explicit Object(std::initializer_list<const IID*> iids) : iids_(iids) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    bool known = IsEqualIID(riid, IID_IUnknown);
    for (const IID* iid : iids_) known = known || IsEqualIID(riid, *iid);
    if (!known) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<Main*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Object() = default;

 private:
  std::vector<const IID*> iids_;  // the SDK's IID constants, which live as long as the module
  std::atomic<ULONG> refs_{1};
};

// A handler (completion or event) whose Invoke runs `fn`.
template <typename Interface, typename... Args>
class Callback final : public Object<Interface> {
 public:
  Callback(const IID& iid, std::function<HRESULT(Args...)> fn) : Object<Interface>({&iid}), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  std::function<HRESULT(Args...)> fn_;
};

// A copy the receiver frees with CoTaskMemFree; null when out of memory.
inline LPWSTR co_string(const std::wstring& text) {
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// Takes a string the callee allocated; frees it.
inline std::wstring take_co_string(LPWSTR text) {
  std::wstring out = text ? std::wstring(text) : std::wstring();
  CoTaskMemFree(text);
  return out;
}

}  // namespace kittora::webview2_stand_in

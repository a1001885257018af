#pragma once
// The few COM objects the WebView2 page engine makes itself (mingw-w64's
// WRL is not used): IUnknown for one interface, a completion or event
// handler made from a function, and strings handed across with
// CoTaskMemAlloc as the SDK's conventions require.
#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "platform/win32/com_ref.h"
#include "platform/win32/wide_text.h"

namespace kittora::edge {

using win32::Ref;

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

// A completion or event handler whose Invoke runs `fn`; it starts with one reference.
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

// A string the callee allocated with CoTaskMemAlloc, as UTF-8; freed.
inline std::string take_string(LPWSTR text) {
  std::string out = text ? win32::to_utf8(text) : std::string();
  CoTaskMemFree(text);
  return out;
}

// A copy the receiver frees with CoTaskMemFree; null when out of memory.
inline LPWSTR co_string(const std::wstring& text) {
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

}  // namespace kittora::edge
